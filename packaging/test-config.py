#!/usr/bin/env python3
"""Writes the update tests' configuration: the application's own with another
version and the tests' signing key, the page build named by an absolute path.

test-config.py CONFIG OUT VERSION PUBLIC_KEY_FILE
"""
import base64
import json
import os
import sys

config_path, out_path, version, key_path = sys.argv[1:5]
with open(config_path, encoding="utf-8") as f:
    config = json.load(f)
config["version"] = version
config["page"]["dist"] = os.path.abspath(os.path.join(os.path.dirname(config_path), config["page"]["dist"]))
with open(key_path, "rb") as f:
    config["plugins"]["updater"]["pubkey"] = base64.b64encode(f.read()).decode("ascii")
os.makedirs(os.path.dirname(out_path), exist_ok=True)
with open(out_path, "w", encoding="utf-8") as f:
    json.dump(config, f, indent=2)
