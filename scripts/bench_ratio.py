#!/usr/bin/env python3
"""Prints a table of ours/OpenSSL throughput ratios from Google Benchmark JSON
runs: --native FILE... --scalar FILE... (or one file of each, positionally);
each time is the median over the files of its kind."""
import json
import statistics
import sys


def times(paths):
    runs = {}
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        for b in data["benchmarks"]:
            if b.get("run_type", "iteration") == "iteration":
                runs.setdefault(b["name"], []).append(b["real_time"])
    return {name: statistics.median(v) for name, v in runs.items()}


def main():
    args = sys.argv[1:]
    if "--native" in args:
        k = args.index("--scalar")
        native, scalar = times(args[1:k]), times(args[k + 1:])
    else:
        native, scalar = times([args[0]]), times([args[1]])
    names = sorted({n.rsplit("/", 1)[0] for n in native if n.endswith("/ours")})
    print("| operation | ours (ns) | native ratio | scalar ratio |")
    print("|---|---|---|---|")
    for n in names:
        ours = native.get(n + "/ours")
        ratio_n = native[n + "/openssl"] / ours if n + "/openssl" in native else float("nan")
        ours_s = scalar.get(n + "/ours", ours)
        ratio_s = scalar[n + "/openssl"] / ours_s if n + "/openssl" in scalar else float("nan")
        print(f"| {n} | {ours:.0f} | {ratio_n:.2f} | {ratio_s:.2f} |")


if __name__ == "__main__":
    main()
