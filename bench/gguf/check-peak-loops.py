#!/usr/bin/env python3
"""Checks in a built bench's disassembly that the int8 peak's loops multiply on every step.

A peak loop whose products the compiler computed once, ahead of the loop, only adds and prints a peak several
times what the multiplies reach. Each loop must hold at least one multiply of each of its kinds per sum.

    check-peak-loops.py OBJDUMP BENCH PEAKS_HEADER
"""
import collections
import re
import subprocess
import sys

# The loop's function (demangled, up to its arguments) and the multiplies each of its steps must hold per sum.
LOOPS = {
    "benchgguf::avx2Loop": ("vpmaddubsw", "vpmaddwd"),
    "benchgguf::vnniLoop": ("vpdpbusd",),
}


def functions(disassembly):
    """The instructions of each function, (address, mnemonic, operands), by demangled name."""
    found = {}
    current = None
    for line in disassembly.splitlines():
        head = re.match(r"^[0-9a-f]+ <(.+)>:$", line)
        if head:
            current = found.setdefault(head.group(1), [])
            continue
        ins = re.match(r"^\s+([0-9a-f]+):\s+(\S+)\s*(.*)$", line)
        if ins and current is not None:
            current.append((int(ins.group(1), 16), ins.group(2), ins.group(3)))
    return found


def widest_loop(instructions):
    """The mnemonics between a backward conditional jump and its target, the widest such range (the outer loop,
    which holds any inner one)."""
    best = None
    for address, mnemonic, operands in instructions:
        target = re.match(r"([0-9a-f]+)", operands)
        if not mnemonic.startswith("j") or mnemonic == "jmp" or not target:
            continue
        start = int(target.group(1), 16)
        if start >= address:
            continue
        body = [m for a, m, _ in instructions if start <= a <= address]
        if best is None or len(body) > len(best):
            best = body
    return best


def main(argv):
    if len(argv) != 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    objdump, bench, header = argv[1:]
    sums = re.search(r"int8Sums\s*=\s*(\d+)", open(header, encoding="utf-8").read())
    if not sums:
        print(f"{header}: no int8Sums", file=sys.stderr)
        return 2
    sums = int(sums.group(1))
    disassembly = subprocess.run([objdump, "-d", "-C", "--no-show-raw-insn", bench], check=True,
                                 capture_output=True, text=True).stdout
    found = functions(disassembly)
    failed = False
    for loop, multiplies in LOOPS.items():
        # A constant-propagated or otherwise specialised copy counts as the function.
        copies = {name: ins for name, ins in found.items() if name.startswith(loop + "(")}
        if not copies:
            print(f"{bench}: {loop} is not in the binary", file=sys.stderr)
            failed = True
        for name, instructions in copies.items():
            body = widest_loop(instructions)
            if body is None:
                print(f"{bench}: {name} has no loop", file=sys.stderr)
                failed = True
                continue
            counts = collections.Counter(body)
            short = [f"{counts[m]} {m}" for m in multiplies if counts[m] < sums]
            if short:
                print(f"{bench}: {name}: its loop holds {', '.join(short)} for {sums} sums: the products are "
                      "computed outside it and the peak counts what it does not multiply", file=sys.stderr)
                failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
