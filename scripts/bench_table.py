#!/usr/bin/env python3
"""Prints the table of speed figures from Google Benchmark JSON results.

Usage: bench_table.py FIGURES RUN_DIR...

FIGURES is bench/figures.txt (its header says how a row reads); each RUN_DIR
holds one run's PROGRAM.json files. For every figure the table gives, run by
run, our value, the peer's, their ratio (or difference), the goal and
whether that run met it.
"""
import json
import os
import sys

TIME_UNITS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def read_figures(path):
    figures = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            fields = [x.strip() for x in line.split(" | ")]
            if len(fields) != 5:
                sys.exit(f"{path}:{number}: expected 5 fields, found {len(fields)}")
            figures.append(fields)
    return figures


def load_run(directory):
    """{program: [iteration entries]} of one run."""
    programs = {}
    for name in os.listdir(directory):
        if name.endswith(".json"):
            try:
                with open(os.path.join(directory, name), encoding="utf-8") as f:
                    data = json.load(f)
            except (OSError, ValueError):
                continue
            entries = [b for b in data.get("benchmarks", [])
                       if b.get("run_type", "iteration") == "iteration"
                       and not b.get("error_occurred", False)]
            programs[name[:-len(".json")]] = entries
    return programs


def value(run, source, unit):
    """The figure's value in the row's unit, or None when it did not run."""
    if source == "-":
        return None
    parts = source.split(":")
    program, counter = parts[0], None
    rest = parts[1:]
    entries = run.get(program)
    if entries is None or not rest:
        return None
    # The benchmark name may itself hold colons (ArgName("x")->Arg(1) prints
    # x:1): try the longest name first, the rest being the counter.
    for cut in range(len(rest), 0, -1):
        name = ":".join(rest[:cut])
        counter = ":".join(rest[cut:]) or None
        names = {name, name + "/real_time"}
        found = [e for e in entries if e.get("run_name", e.get("name")) in names
                 or e.get("name") in names]
        if found:
            break
    else:
        return None
    if counter is not None:
        values = [e[counter] for e in found if counter in e]
        return min(values) if values else None
    # Fastest repetition, in the row's unit.
    scale = TIME_UNITS.get(unit, 1.0)
    return min(e["real_time"] * TIME_UNITS.get(e.get("time_unit", "ns"), 1.0)
               for e in found) / scale


def judge(goal, ours, peer):
    """(shown ratio or difference, met) for one run."""
    if goal in ("time", "speed", "delta"):  # a ratio or difference without a goal
        if not ours or not peer:
            return None, None
        if goal == "delta":
            return ours - peer, None
        return (ours / peer if goal == "time" else peer / ours), None
    kind, relation, bound = goal.split()
    bound = float(bound)
    if kind == "value":
        if ours is None:
            return None, None
        shown = ours / peer if peer else None
        return shown, ours <= bound
    if ours is None or peer is None or ours == 0 or peer == 0:
        return None, None
    if kind == "time":
        shown = ours / peer
    elif kind == "speed":
        shown = peer / ours
    elif kind == "delta":
        shown = ours - peer
    else:
        sys.exit(f"unknown goal kind: {goal}")
    return shown, shown <= bound if relation == "<=" else shown >= bound


def number(x, unit=""):
    if x is None:
        return "-"
    text = f"{x:.3g}" if abs(x) < 1000 else f"{x:.0f}"
    return f"{text} {unit}".strip()


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    figures = read_figures(sys.argv[1])
    runs = [load_run(d) for d in sys.argv[2:]]
    header = ("figure", "run", "ours", "peer", "ratio", "goal", "met")
    rows = []
    for label, ours_source, peer_source, goal, unit in figures:
        for index, run in enumerate(runs, 1):
            ours = value(run, ours_source, unit)
            peer = value(run, peer_source, unit)
            shown, met = judge(goal, ours, peer)
            if ours is None:
                cells = ("not measured", "", "", goal, "")
            else:
                ratio = "-" if shown is None else (
                    number(shown, unit) if goal.startswith("delta") else f"{shown:.2f}")
                cells = (number(ours, unit), number(peer, unit), ratio, goal,
                         "-" if met is None else ("met" if met else "NOT MET"))
            rows.append((label if index == 1 else "", str(index)) + cells)
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
    print("  ".join(h.ljust(w) for h, w in zip(header, widths)).rstrip())
    print("  ".join("-" * w for w in widths))
    for r in rows:
        print("  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip())


if __name__ == "__main__":
    main()
