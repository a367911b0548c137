#!/usr/bin/env python3
"""Prints a table of ours/OpenSSL throughput ratios from two Google Benchmark JSON runs."""
import json
import sys


def times(path):
    with open(path) as f:
        data = json.load(f)
    return {b["name"]: b["real_time"] for b in data["benchmarks"] if b.get("run_type", "iteration") == "iteration"}


def main():
    native, scalar = times(sys.argv[1]), times(sys.argv[2])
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
