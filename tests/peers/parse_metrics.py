#!/usr/bin/env python3
"""Reads a metrics file with the Prometheus client library's parser (what
scrapers accept) and prints each sample as `name{label="value",...} value`,
labels sorted; exits 1 with the parser's complaint when it refuses the file."""
import sys

from prometheus_client.parser import text_string_to_metric_families


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        text = f.read()
    try:
        for family in text_string_to_metric_families(text):
            for sample in family.samples:
                labels = ",".join(f'{k}="{v}"' for k, v in sorted(sample.labels.items()))
                print(f"{family.type} {sample.name}{{{labels}}} {sample.value:.15g}")
    except Exception as e:  # the parser's refusal, whatever its class
        print(f"refused: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
