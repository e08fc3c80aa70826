#!/usr/bin/env python3
"""Fails when an include or a link goes against the layering.

Reads the lists CMake writes (cmake/LayeringTargets.cmake): the targets (name, type, folder, sources, links,
interface links) and the top-level folders from the ground up (TOLLVANE_FOLDERS), and every quoted include of the
C++ files under the source tree, then reports:
  - a link from a folder to one listed after it (a folder below a listed one, such as vault/notes, takes its place);
    unlisted folders (test support) are looked through;
  - a listed folder that lies inside another listed folder placed before it: a floor above would sit inside one
    below, and the tree would no longer show the layers;
  - a program target linking test support (tests, fixtures and benchmarks: targets whose sources all lie in tests/
    or testing/ folders, or under bench/);
  - a link cycle between targets, or between the folders of program targets (a folder is where a target is
    declared);
  - an include of a header whose owning target the including file's target neither is nor reaches: it reaches what
    it links, and what those pass on publicly (a private link of a library it links is not its own). "Upward" when
    the owner links the includer, "unlinked" otherwise;
  - a library's header that other targets include, where it includes a header the library reaches only through a
    private link.

A header belongs to the targets that compile it or its same-named .cpp; failing that, to the first library declared
in the nearest folder above it that compiles files of its own (for a test folder: its test executable).
Files no target of this build compiles (benchmarks, fuzzers of another preset) are not checked.

Usage: check-layering.py --root <source folder> --targets <targets list> [--folders <folder order>]
"""

import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
CXX_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")
SKIP_DIRS = {".git", ".cache"}
GENEX = re.compile(r"^\$<LINK_ONLY:(.*)>$")


class Target:
    def __init__(self, name, kind, folder, sources, links, public):
        self.name = name
        self.kind = kind
        self.folder = folder  # relative to the root, "" for the root itself
        self.sources = sources  # relative to the root, only files inside the root
        self.links = links  # direct links to other targets of the list, private ones included
        self.public = public  # the part of links it passes on to whoever links it

    @property
    def is_library(self):
        return self.kind.endswith("_LIBRARY")

    @property
    def is_test_support(self):
        """Tests, fixtures and benchmarks: every source lies in a tests/ or testing/ folder, or under bench/."""
        return bool(self.sources) and all({"tests", "testing"} & set(source.split("/")[:-1])
                                          or source.startswith("bench/") for source in self.sources)


def relative(root, path):
    rel = os.path.relpath(os.path.normpath(path), root)
    return None if rel.startswith("..") else rel.replace(os.sep, "/")


def read_targets(root, path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line:
                rows.append((line.split("\t") + [""] * 6)[:6])
    names = {row[0] for row in rows}

    def split(field):
        return [item for item in field.split(";") if item]

    targets = {}
    for name, kind, folder, sources, links, interface in rows:
        folder_abs = folder if os.path.isabs(folder) else os.path.join(root, folder)
        rel_folder = relative(root, folder_abs)
        if rel_folder is None:
            continue
        rel_folder = "" if rel_folder == "." else rel_folder
        files = []
        for source in split(sources):
            rel = relative(root, source if os.path.isabs(source) else os.path.join(folder_abs, source))
            if rel is not None and rel.endswith(CXX_SUFFIXES):
                files.append(rel)
        direct, public = [], []
        for link in split(links) + split(interface):
            match = GENEX.match(link)
            bare = match.group(1) if match else link
            if bare in names and bare != name:
                if bare not in direct:
                    direct.append(bare)
                if not match and link in split(interface) and bare not in public:
                    public.append(bare)
        targets[name] = Target(name, kind, rel_folder, files, direct, public)
    return targets


def transitive(targets, edges):
    """For each target, everything reachable through edges(target), cycles tolerated (they are reported apart)."""
    reach = {}

    def visit(name, stack):
        if name in reach:
            return reach[name]
        if name in stack:
            return set()
        stack.add(name)
        result = set()
        for link in edges(targets[name]):
            result.add(link)
            result |= visit(link, stack)
        stack.discard(name)
        reach[name] = result
        return result

    for name in targets:
        visit(name, set())
    return reach


def visibility(targets):
    """What each target's files may include from: what it links, and what those pass on publicly."""
    passed_on = transitive(targets, lambda t: t.public)
    return {name: set(t.links).union(*(passed_on[link] for link in t.links)) for name, t in targets.items()}


def cycles(graph):
    """Strongly connected components with more than one node (Tarjan)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = [0]

    def strong(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for succ in sorted(graph.get(node, ())):
            if succ not in index:
                strong(succ)
                low[node] = min(low[node], low[succ])
            elif succ in on_stack:
                low[node] = min(low[node], index[succ])
        if low[node] == index[node]:
            component = []
            while True:
                item = stack.pop()
                on_stack.discard(item)
                component.append(item)
                if item == node:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    sys.setrecursionlimit(10000)
    for node in sorted(graph):
        if node not in index:
            strong(node)
    return found


def is_build_tree(path):
    if os.path.exists(os.path.join(path, "CMakeCache.txt")):
        return True
    try:
        return any(os.path.exists(os.path.join(path, d, "CMakeCache.txt")) for d in os.listdir(path))
    except OSError:
        return False


def source_files(root):
    for dirpath, dirnames, filenames in os.walk(root):
        # Build trees (a CMakeCache.txt at their top, or build/ holding the presets' trees) hold no sources.
        dirnames[:] = sorted(d for d in dirnames if d not in SKIP_DIRS and not is_build_tree(os.path.join(dirpath, d)))
        for filename in sorted(filenames):
            if filename.endswith(CXX_SUFFIXES):
                yield relative(root, os.path.join(dirpath, filename))


def owners_of(files, targets):
    """Each file's owning targets, and whether every one of them compiles it (True: a .cpp, or a header a target
    lists), or it is a header that any one of them may use (False: beside a .cpp; None: by its folder alone)."""
    compiled = {}
    for target in targets.values():
        for source in target.sources:
            compiled.setdefault(source, []).append(target.name)
    # Per folder, the targets that compile a file directly inside it, in declaration order: its first library owns
    # the folder's headers; a folder without one (a test folder) shares them among its executables.
    by_folder = {}
    for target in targets.values():
        for source in target.sources:
            entry = by_folder.setdefault(os.path.dirname(source), [])
            if target.name not in entry:
                entry.append(target.name)

    def folder_owners(names):
        libraries = [n for n in names if targets[n].is_library]
        return libraries[:1] or names

    owners = {}
    for path in files:
        if path in compiled:
            owners[path] = (compiled[path], True)
            continue
        if not path.endswith((".h", ".hpp")):
            continue
        stem = os.path.splitext(path)[0]
        partner = next((stem + s for s in (".cpp", ".cc", ".c") if stem + s in compiled), None)
        if partner:
            owners[path] = (compiled[partner], False)
            continue
        folder = os.path.dirname(path)
        while True:
            if folder in by_folder:
                owners[path] = (folder_owners(by_folder[folder]), None)
                break
            if not folder:
                break
            folder = os.path.dirname(folder)
    return owners


def read_folders(path):
    with open(path, encoding="utf-8") as f:
        return [line.strip().strip("/") for line in f if line.strip()]


def place(folder, order):
    """The index of the listed folder that holds `folder`, the closest one when several do; None when none does."""
    best = None
    for index, listed in enumerate(order):
        if folder == listed or folder.startswith(listed + "/"):
            if best is None or len(listed) > len(order[best]):
                best = index
    return best


def nested_above_parent(order):
    """Listed folders inside a folder listed before them. One listed before the folder that holds it is a floor below
    it, which the tree shows as it is."""
    problems = []
    for here, folder in enumerate(order):
        for parent in order[:here]:
            if folder.startswith(parent + "/"):
                problems.append(f"{folder} lies inside {parent} yet comes after it in the folder order: a folder "
                                f"above {parent} belongs outside it")
    return problems


def links_against_order(targets, order):
    """Links to a folder listed later. A link to a target of an unlisted folder (test support) is looked through, so a
    test cannot reach above its folder by way of a fixture."""
    problems = []

    def listed_ends(name, seen):
        if name in seen:
            return set()
        seen.add(name)
        if place(targets[name].folder, order) is not None:
            return {name}
        return set().union(*(listed_ends(link, seen) for link in targets[name].links))

    for target in sorted(targets.values(), key=lambda t: t.name):
        here = place(target.folder, order)
        if here is None:
            continue
        for link in target.links:
            for end in sorted(listed_ends(link, set())):
                there = place(targets[end].folder, order)
                if there > here:
                    through = "" if end == link else f" through {link}"
                    problems.append(f"{target.name} ({target.folder}) links {end} ({targets[end].folder}){through}, "
                                    f"which lies above it: {order[there]} comes after {order[here]} in the folder "
                                    f"order")
    return problems


def production_linking_tests(targets):
    return [f"{t.name} ({t.folder}) links {link}, which is test support: the program would carry it"
            for t in sorted(targets.values(), key=lambda t: t.name) if not t.is_test_support
            for link in t.links if targets[link].is_test_support]


def check(root, targets, order=()):
    problems = nested_above_parent(order) + links_against_order(targets, order) + production_linking_tests(targets)
    reach = transitive(targets, lambda t: t.links)
    sees = visibility(targets)

    for component in cycles({name: set(t.links) for name, t in targets.items()}):
        problems.append("link cycle between targets: " + " -> ".join(component))

    # Between folders, the program's own targets: test support (testing/ holds fixtures of every level, which every
    # folder's tests link) is held by the folder order and by the links of its targets instead.
    program = [t for t in sorted(targets.values(), key=lambda t: t.name) if not t.is_test_support]
    folder_links = {}
    for target in program:
        for link in target.links:
            if targets[link].folder != target.folder:
                folder_links.setdefault(target.folder or ".", set()).add(targets[link].folder or ".")
    for component in cycles(folder_links):
        edges = []
        for target in program:
            for link in target.links:
                a, b = target.folder or ".", targets[link].folder or "."
                if a != b and a in component and b in component:
                    edges.append(f"{target.name} -> {link}")
        problems.append("folders link each other: " + ", ".join(component) + " (" + "; ".join(edges) + ")")

    files = list(source_files(root))
    owners = owners_of(files, targets)
    includes = {}  # path -> [(line, header)] for the tree's headers it includes
    for path in files:
        if path not in owners:
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for match in INCLUDE.finditer(text):
            header = os.path.normpath(match.group(1)).replace(os.sep, "/")
            if header in owners:  # else not a file of the tree (a generated moc file), or a header no target claims
                includes.setdefault(path, []).append((text.count("\n", 0, match.start()) + 1, header))

    # What this build reaches: its compiled files, the headers beside them, and what those include in turn.
    included = {path for path, (_, every) in owners.items() if every is not None}
    pending = list(included)
    while pending:
        for _, header in includes.get(pending.pop(), ()):
            if header not in included:
                included.add(header)
                pending.append(header)
    for path, found in includes.items():
        includers, every = owners[path]
        if every is None and path not in included:
            continue  # a header owned by its folder alone, which nothing of this build includes: no link to judge by
        for line, header in found:
            header_owners = owners[header][0]
            failing = [i for i in includers
                       if i not in header_owners and not any(o in sees[i] for o in header_owners)]
            # A header that any of its owners may use fails only when none of them can see the include.
            if not every:
                failing = failing[:1] if len(failing) == len(includers) else []
            owner = " or ".join(header_owners)
            for includer in failing:
                if any(includer in reach[o] for o in header_owners):
                    problems.append(f"{path}:{line}: upward include of {header}: its target {owner} links "
                                    f"{includer}, which {path} belongs to")
                elif any(o in reach[includer] for o in header_owners):
                    problems.append(f"{path}:{line}: unlinked include of {header}: {includer} does not link "
                                    f"its target {owner}, only a library that links it privately")
                else:
                    problems.append(f"{path}:{line}: unlinked include of {header}: {includer} does not link "
                                    f"its target {owner}")

    problems += leaked_private_links(targets, owners, includes, sees)
    return problems, len(owners)


def leaked_private_links(targets, owners, includes, sees):
    """A library's header that other targets include may only include what the library passes on: a header
    reached through a private link would be unlinked in every file that includes it."""
    passed_on = transitive(targets, lambda t: t.public)
    # Headers other targets include, directly or through the library's own headers.
    exposed = {}
    for path, found in includes.items():
        for _, header in found:
            if not set(owners[path][0]) & set(owners[header][0]):
                exposed.setdefault(header, path)
    pending = list(exposed)
    while pending:
        header = pending.pop()
        for _, inner in includes.get(header, ()):
            if inner not in exposed and set(owners[inner][0]) & set(owners[header][0]):
                exposed[inner] = exposed[header]
                pending.append(inner)

    problems = []
    for header, includer in sorted(exposed.items()):
        libraries = [o for o in owners[header][0] if targets[o].is_library]
        if not libraries:
            continue
        library = targets[libraries[0]]
        public = set(library.public).union(*(passed_on[p] for p in library.public))
        for line, inner in includes.get(header, ()):
            inner_owners = owners[inner][0]
            if library.name in inner_owners or any(o in public for o in inner_owners):
                continue
            if not any(o in sees[library.name] for o in inner_owners):
                continue  # not reached at all: reported as an unlinked include
            problems.append(f"{header}:{line}: {inner} comes from {' or '.join(inner_owners)}, which "
                            f"{library.name} links privately, yet {includer} includes {header}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True)
    parser.add_argument("--targets", required=True)
    parser.add_argument("--folders")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    targets = read_targets(root, args.targets)
    problems, checked = check(root, targets, read_folders(args.folders) if args.folders else ())
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} layering problem(s) in {checked} files of {len(targets)} targets.")
        return 1
    print(f"Layering holds: {checked} files of {len(targets)} targets.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
