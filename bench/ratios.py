#!/usr/bin/env python3
"""Prints Google Benchmark results as ratios to the "peer" variant of each group."""
import json
import sys


def main(path):
    data = json.load(open(path))
    rows = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name", "median") != "median":
            continue
        name = b.get("run_name", b["name"])
        # Run options Google Benchmark appends to the name ("iterations:1", "manual_time") are
        # not arguments of the group.
        parts = [p for p in name.split("/") if ":" not in p and p not in ("manual_time", "real_time")]
        group, variant = parts[0], parts[1] if len(parts) > 1 else ""
        key = (group, "/".join(parts[2:]))
        rows.setdefault(key, {})[variant] = b
    for (group, args), variants in rows.items():
        peer = variants.get("peer")
        label = group + ("/" + args if args else "")
        for variant, b in variants.items():
            unit = b["time_unit"]
            line = f"{label:40s} {variant:24s} {b['real_time']:12.2f} {unit} real {b['cpu_time']:12.2f} {unit} cpu"
            for counter in ("items_per_second", "bytes_per_second", "fps", "delivered", "syscalls", "MB", "s_per_MB", "frames", "ms_per_frame",
                            "cpu_us_per_frame", "cpu_ms_per_s", "fps_per_viewer_min", "fps_per_viewer_mean",
                            "viewer_ms_per_s", "viewer_x_first", "capture_ms_per_s"):
                if counter in b:
                    line += f"  {counter}={b[counter]:.4g}"
            if peer is not None and variant != "peer" and peer["real_time"] > 0:
                line += f"  ratio={b['real_time'] / peer['real_time']:.2f}x peer"
            print(line)


if __name__ == "__main__":
    main(sys.argv[1])
