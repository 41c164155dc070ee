"""Prints the ratios between the benchmarks' medians, read from the JSON files
of bench/pass_bench and bench/window_bench; exits 1 if pass / floor, measured
in alternation by bench_pass_over_floor, is above the limit.

usage: report_ratios.py PASS_JSON WINDOW_JSON LIMIT
"""
import json
import sys


# The median aggregates of a JSON file, by benchmark name.
def medians(path):
    found = {}
    with open(path) as results:
        for run in json.load(results)["benchmarks"]:
            if run.get("aggregate_name") == "median":
                found[run["run_name"].split("/")[0]] = run
    return found


# Prints every ratio; returns whether pass / floor is within the limit.
def report(runs, limit):
    passed, floor = runs["bench_compose_pass"], runs["bench_compose_floor"]
    paired = runs["bench_pass_over_floor"]
    print(f"pass / floor, frames in alternation: {paired['ratio']:.3f} "
          f"({paired['pass_us']:.0f} / {paired['floor_us']:.0f} us of CPU time; "
          f"target: at most {limit:.2f})")
    print(f"pass / floor, separate runs: {passed['cpu_time'] / floor['cpu_time']:.3f} by CPU time, "
          f"{passed['real_time'] / floor['real_time']:.3f} by wall time")
    for name in ("bench_pick_tool_pass", "bench_layers_hidden_pass"):
        print(f"{name} / bench_compose_pass: {runs[name]['cpu_time'] / passed['cpu_time']:.3f} by CPU time")
    window, window_compose = runs["bench_window_run_pass"], runs["bench_window_compose_pass"]
    print(f"window run_pass: {window['passes_per_second']:.0f} passes per second "
          f"({window['real_time']:.0f} us a pass, wall time)")
    print(f"window run_pass / bench_compose_pass: {window['real_time'] / passed['real_time']:.3f} by wall time")
    print(f"window run_pass / compose_pass in the same window: "
          f"{window['real_time'] / window_compose['real_time']:.3f} by wall time")
    met = paired["ratio"] <= limit
    print(f"floor target {'met' if met else 'MISSED'}")
    return met


# Reads both files and reports.
def main():
    runs = medians(sys.argv[1])
    runs.update(medians(sys.argv[2]))
    return 0 if report(runs, float(sys.argv[3])) else 1


if __name__ == "__main__":
    sys.exit(main())
