"""Prints instructions per pass of the pass and its floor, and where the
difference goes per tile view, from callgrind_annotate listings of
bench/pass_profile run for FEW and for MANY frames in each mode (the
difference between the two runs leaves out start-up and loading).

usage: report_profile.py FOLDER FEW MANY VIEWS_PER_PASS
  reads FOLDER/callgrind.{pass,floor}.{FEW,MANY}.txt
"""
import re
import sys

# "  6,710,768 ( 3.23%)  ???:create_sub_bitmap [/usr/lib/...]"
LINE = re.compile(r"^\s*([\d,]+) \([ \d.]+%\)\s+(\S.*?)(?: \[.*\])?$")
MIN_SHOWN = 1.0  # instructions per view below which a function is not listed


# Self instructions by function, and the program's total, of one listing.
def read_listing(path):
    costs, total = {}, 0
    with open(path) as listing:
        for line in listing:
            match = LINE.match(line)
            if not match or "=>" in line:
                continue
            count, name = int(match.group(1).replace(",", "")), match.group(2)
            if name == "PROGRAM TOTALS":
                total = count
            elif ":" in name:
                function = name.split(":", 1)[1]
                costs[function] = costs.get(function, 0) + count
    return costs, total


# Self instructions per frame by function, and the total per frame.
def per_frame(folder, mode, few, many):
    low, low_total = read_listing(f"{folder}/callgrind.{mode}.{few}.txt")
    high, high_total = read_listing(f"{folder}/callgrind.{mode}.{many}.txt")
    frames = many - few
    names = set(low) | set(high)
    return {n: (high.get(n, 0) - low.get(n, 0)) / frames for n in names}, (high_total - low_total) / frames


# Prints the totals, the ratio and the per-view difference by function.
def main():
    folder, few, many, views = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    passed, pass_total = per_frame(folder, "pass", few, many)
    floor, floor_total = per_frame(folder, "floor", few, many)
    overhead = pass_total - floor_total
    print(f"instructions a frame: pass {pass_total:,.0f}, floor {floor_total:,.0f}; "
          f"pass / floor = {pass_total / floor_total:.4f}")
    print(f"overhead: {overhead:,.0f} a frame, {overhead / views:.0f} a tile view ({views} views a frame)")
    print("self instructions a tile view, pass minus floor, by function:")
    rows = []
    for name in set(passed) | set(floor):
        extra = (passed.get(name, 0) - floor.get(name, 0)) / views
        if abs(extra) >= MIN_SHOWN:
            rows.append((extra, name))
    for extra, name in sorted(rows, reverse=True):
        print(f"  {extra:7.1f}  {name[:100]}")
    drawing = passed.get("_linear_draw_sprite32", 0) / views
    print(f"for scale, the masked drawing itself (_linear_draw_sprite32): {drawing:,.0f} a tile")
    return 0


if __name__ == "__main__":
    sys.exit(main())
