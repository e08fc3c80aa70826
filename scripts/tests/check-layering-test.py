#!/usr/bin/env python3
"""The layering check on a small planted tree: CMake writes the tree's target list as it does for the real build,
then the check runs as a child process, first on the clean tree, then with one fault planted at a time.

Usage: check-layering-test.py <cmake executable> [generator]
"""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
CHECK = os.path.join(REPO, "scripts", "check-layering.py")
CMAKE = "cmake"
GENERATOR = None

# low <- mid <- top, listed from the ground up as low, pair, mid, top; "pair" holds two libraries in one folder.
TREE = {
    "CMakeLists.txt": """cmake_minimum_required(VERSION 3.25)
project(Planted LANGUAGES CXX)
include("@REPO@/cmake/LayeringTargets.cmake")
add_subdirectory(low)
add_subdirectory(mid)
add_subdirectory(top)
add_subdirectory(pair)
add_subdirectory(testing)
tollvane_write_layering_lists("${CMAKE_BINARY_DIR}/layering-targets.txt" "${CMAKE_BINARY_DIR}/layering-folders.txt"
    low pair mid top)
""",
    "low/CMakeLists.txt": """add_library(low STATIC Low.cpp)
add_executable(low_tests tests/LowTests.cpp)
target_link_libraries(low_tests PRIVATE low)
""",
    "low/Low.h": "#pragma once\n#include \"low/LowValue.h\"\n",
    "low/LowValue.h": "#pragma once\nstruct LowValue {};\n",
    "low/Low.cpp": "#include \"low/Low.h\"\n",
    "low/tests/LowFixture.h": "#pragma once\n#include \"low/Low.h\"\n",
    "low/tests/LowTests.cpp": "#include \"low/tests/LowFixture.h\"\n",
    "mid/CMakeLists.txt": "add_library(mid STATIC Mid.cpp)\ntarget_link_libraries(mid PUBLIC low)\n",
    "mid/Mid.h": "#pragma once\n#include \"low/Low.h\"\n",
    "mid/Mid.cpp": "#include \"mid/Mid.h\"\n#include \"mid/Mid.moc\"\n",
    "top/CMakeLists.txt": """add_library(top STATIC Top.cpp)
target_link_libraries(top PRIVATE mid)
add_executable(top_tests tests/TopTests.cpp)
target_link_libraries(top_tests PRIVATE top)
""",
    "top/tests/TopTests.cpp": "#include \"top/Top.h\"\n",
    "top/Top.h": "#pragma once\n",
    "top/Top.cpp": "#include \"top/Top.h\"\n#include \"mid/Mid.h\"\n#include \"low/LowValue.h\"\n",
    "pair/CMakeLists.txt": """add_library(pair_model STATIC Model.cpp)
target_link_libraries(pair_model PUBLIC low)
add_library(pair_views STATIC View.cpp)
target_link_libraries(pair_views PUBLIC pair_model)
""",
    "pair/Model.h": "#pragma once\n",
    "pair/Model.cpp": "#include \"pair/Model.h\"\n",
    "pair/View.cpp": "#include \"pair/Model.h\"\n",
    # Test support of no listed folder: a fixture over mid.
    "testing/CMakeLists.txt": """add_library(mid_fixture STATIC MidFixture.cpp)
target_link_libraries(mid_fixture PUBLIC mid)
""",
    "testing/MidFixture.h": "#pragma once\n#include \"mid/Mid.h\"\n",
    "testing/MidFixture.cpp": "#include \"testing/MidFixture.h\"\n",
    # Never compiled by this build: not checked.
    "bench/LowBench.cpp": "#include \"top/Top.h\"\n",
}


class PlantedTree:
    def __init__(self, root):
        self.root = root
        self.build = os.path.join(root, "build")
        for path, text in TREE.items():
            self.write(path, text.replace("@REPO@", REPO))

    def write(self, path, text):
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)

    def append(self, path, text):
        with open(os.path.join(self.root, path), "a", encoding="utf-8") as f:
            f.write(text)

    def configure(self):
        command = [CMAKE, "-S", self.root, "-B", self.build]
        if GENERATOR:
            command += ["-G", GENERATOR]
        result = subprocess.run(command, capture_output=True, text=True)
        if result.returncode != 0:
            raise AssertionError("configuring the planted tree failed:\n" + result.stdout + result.stderr)

    def check(self):
        result = subprocess.run(
            [sys.executable, CHECK, "--root", self.root, "--targets", os.path.join(self.build, "layering-targets.txt"),
             "--folders", os.path.join(self.build, "layering-folders.txt")],
            capture_output=True, text=True)
        return result.returncode, result.stdout + result.stderr


class CheckLayering(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.tree = PlantedTree(self.temp.name)
        self.tree.configure()

    def tearDown(self):
        self.temp.cleanup()

    def plantLinks(self, folder, cmake):
        self.tree.append(folder + "/CMakeLists.txt", cmake)
        self.tree.configure()

    def assertPasses(self):
        code, output = self.tree.check()
        self.assertEqual(code, 0, output)
        return output

    def assertFails(self, *expected):
        code, output = self.tree.check()
        self.assertEqual(code, 1, output)
        for text in expected:
            self.assertIn(text, output)

    def test_clean_tree_passes(self):
        self.assertIn("Layering holds", self.assertPasses())

    def test_upward_include_fails_naming_the_file_and_both_targets(self):
        self.tree.append("low/Low.cpp", "#include \"mid/Mid.h\"\n")
        self.assertFails("low/Low.cpp:2: upward include of mid/Mid.h: its target mid links low")

    def test_upward_include_from_a_header_only_header_fails(self):
        self.tree.append("low/LowValue.h", "#include \"top/Top.h\"\n")
        self.assertFails("low/LowValue.h:3: upward include of top/Top.h")

    def test_include_of_a_library_no_link_reaches_fails(self):
        self.tree.append("pair/Model.cpp", "#include \"mid/Mid.h\"\n")
        self.assertFails("pair/Model.cpp:2: unlinked include of mid/Mid.h: pair_model does not link its target mid")

    def test_model_including_its_views_in_the_same_folder_fails(self):
        self.tree.write("pair/View.h", "#pragma once\n")
        self.tree.append("pair/Model.cpp", "#include \"pair/View.h\"\n")
        self.assertFails("pair/Model.cpp:2: upward include of pair/View.h: its target pair_views links pair_model")

    def test_private_link_of_a_linked_library_is_not_the_includers_own(self):
        # top links mid privately (and sees low, which mid links publicly); top's tests link top alone.
        self.tree.append("top/tests/TopTests.cpp", "#include \"mid/Mid.h\"\n")
        self.assertFails("top/tests/TopTests.cpp:2: unlinked include of mid/Mid.h: top_tests does not link its "
                         "target mid, only a library that links it privately")

    def test_header_passing_on_a_private_link_fails_where_another_target_includes_it(self):
        self.tree.append("top/Top.h", "#include \"mid/Mid.h\"\n")
        self.assertFails("top/Top.h:2: mid/Mid.h comes from mid, which top links privately, yet "
                         "top/tests/TopTests.cpp includes top/Top.h")

    def test_private_link_used_only_inside_the_library_passes(self):
        self.tree.write("top/TopDetail.h", "#pragma once\n#include \"mid/Mid.h\"\n")
        self.tree.append("top/Top.cpp", "#include \"top/TopDetail.h\"\n")
        self.assertPasses()

    def test_test_fixture_header_belongs_to_its_test_executable(self):
        self.tree.append("mid/Mid.cpp", "#include \"low/tests/LowFixture.h\"\n")
        self.assertFails("unlinked include of low/tests/LowFixture.h: mid does not link its target low_tests")

    def test_link_cycle_between_targets_fails(self):
        self.plantLinks("low", "target_link_libraries(low PRIVATE top)\n")
        self.assertFails("link cycle between targets: low -> mid -> top")

    def test_link_to_a_folder_listed_above_fails_without_any_cycle(self):
        self.plantLinks("pair", "target_link_libraries(pair_views PRIVATE mid)\n")
        self.assertFails("pair_views (pair) links mid (mid), which lies above it: mid comes after pair")

    def test_folders_linking_each_other_through_different_targets_fail(self):
        # pair_model -> low, and low_extra -> pair_views: no target cycle, but the folders form one.
        self.tree.write("low/Extra.cpp", "")
        self.plantLinks("low", "add_library(low_extra STATIC Extra.cpp)\n"
                        "target_link_libraries(low_extra PRIVATE pair_views)\n")
        self.assertFails("folders link each other: low, pair", "low_extra -> pair_views", "pair_model -> low")

    def test_fixture_of_test_support_serves_the_tests_above_what_it_wraps(self):
        self.tree.append("top/tests/TopTests.cpp", "#include \"testing/MidFixture.h\"\n#include \"mid/Mid.h\"\n")
        self.plantLinks("top", "target_link_libraries(top_tests PRIVATE mid_fixture)\n")
        self.assertPasses()

    def test_test_below_what_a_fixture_wraps_fails_through_the_fixture(self):
        self.plantLinks("low", "target_link_libraries(low_tests PRIVATE mid_fixture)\n")
        self.assertFails("low_tests (low) links mid (mid) through mid_fixture, which lies above it")

    def test_fixture_in_a_testing_folder_of_its_own_is_test_support(self):
        self.tree.write("mid/testing/MidRecorder.cpp", "#include \"testing/MidFixture.h\"\n")
        self.plantLinks("mid", "add_library(mid_recorder STATIC testing/MidRecorder.cpp)\n"
                        "target_link_libraries(mid_recorder PUBLIC mid_fixture)\n")
        self.assertPasses()

    def test_listed_folder_inside_one_listed_before_it_fails(self):
        # low/upper, a folder of its own inside low: above low it hides a floor inside a lower one; below it, the
        # tree shows the floors as they are.
        self.tree.write("low/upper/CMakeLists.txt", "add_library(low_upper STATIC Upper.cpp)\n")
        self.tree.write("low/upper/Upper.cpp", "")
        top = TREE["CMakeLists.txt"].replace("@REPO@", REPO).replace(
            "add_subdirectory(low)\n", "add_subdirectory(low)\nadd_subdirectory(low/upper)\n")
        for order, failure in (("low pair mid top low/upper", "low/upper lies inside low yet comes after it"),
                               ("low/upper low pair mid top", None)):
            with self.subTest(order=order):
                self.tree.write("CMakeLists.txt", top.replace("\n    low pair mid top)", f"\n    {order})"))
                self.tree.configure()
                if failure:
                    self.assertFails(failure)
                else:
                    self.assertPasses()

    def test_program_target_linking_test_support_fails(self):
        self.plantLinks("top", "target_link_libraries(top PRIVATE mid_fixture)\n")
        self.assertFails("top (top) links mid_fixture, which is test support")


if __name__ == "__main__":
    if len(sys.argv) > 1:
        CMAKE = sys.argv.pop(1)
    if len(sys.argv) > 1:
        GENERATOR = sys.argv.pop(1)
    unittest.main(verbosity=2)
