#!/usr/bin/env python3
"""One round of the Studio bench (see bench/studio_page.sh).
  studio_page.py <program> <work-dir> <slot-table-source>"""
import json
import os
import re
import struct
import sys
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "window"))
from wd import Window  # noqa: E402

binary, work, table = sys.argv[1], sys.argv[2], sys.argv[3]
data = os.path.join(work, "data")


def png(width, height, seed):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    rows = b"".join(b"\x00" + b"".join(bytes(((seed * 37 + x * 11 + y * 5) % 256, (seed * 91 + y * 7) % 256, 120, 255))
                                        for x in range(width)) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


# Every texture path the slot table names, current and older, as a game jar holds them.
paths = sorted(set(re.findall(r'"(textures/[a-z0-9_/]+\.png)"', open(table).read())))
os.makedirs(os.path.join(data, "versions", "1.21.4"))
with zipfile.ZipFile(os.path.join(data, "versions", "1.21.4", "1.21.4.jar"), "w") as jar:
    for i, path in enumerate(paths):
        big = "entity" in path or "container" in path or "armor" in path
        jar.writestr("assets/minecraft/" + path, png(64 if big else 16, 32 if big else 16, i))
with open(os.path.join(data, "settings.json"), "w") as settings:
    json.dump({"accepted_terms": "2026-10-25/2026-10-25", "instant_play_checked": True, "check_updates": False}, settings)
os.makedirs(os.path.join(data, "instances", "pvp"))
with open(os.path.join(data, "instances", "pvp", "corvanel.json"), "w") as meta:
    json.dump({"id": "pvp", "name": "PvP", "minecraft": "1.21.4", "fabric_loader": "0.19.5", "preset": "blank",
               "created_ms": 1}, meta)

with Window(binary, data) as window:
    window.wait_page("return !!document.querySelector('nav[aria-label=\"Main\"]');", True)
    # From the press on Studio: the frame when the 47 slots first stand (and how many
    # previews they had then), the frame when all 47 show theirs, and list_instances
    # sent every 50 ms meanwhile through the page's bridge.
    result = window.page("""
      const bridge = window.__CORVANEL__;
      const slots = () => document.querySelectorAll('nav[aria-label="Style slots"] > button');
      const shown = () => document.querySelectorAll('nav[aria-label="Style slots"] > button img').length;
      const idle = [];
      for (let i = 0; i < 10; i++) {
        const t = performance.now();
        await bridge.invoke('list_instances', {});
        idle.push(performance.now() - t);
        await new Promise((r) => setTimeout(r, 50));
      }
      const lists = [];
      let listing = true;
      const lister = (async () => {
        while (listing) {
          const t = performance.now();
          await bridge.invoke('list_instances', {});
          lists.push(performance.now() - t);
          await new Promise((r) => setTimeout(r, 50));
        }
      })();
      const start = performance.now();
      [...document.querySelectorAll('nav[aria-label="Main"] button')].find((b) => b.textContent.trim() === 'Studio').click();
      let painted = null, previewsAtPaint = null, all = null;
      while (performance.now() - start < 20000) {
        await new Promise((r) => requestAnimationFrame(r));
        const n = slots().length;
        if (painted === null && n >= 47) { painted = performance.now() - start; previewsAtPaint = shown(); }
        if (n >= 47 && shown() >= 47) { all = performance.now() - start; break; }
      }
      listing = false;
      await lister;
      const sorted = [...lists].sort((a, b) => a - b);
      const idleSorted = [...idle].sort((a, b) => a - b);
      return { slots: slots().length, painted_ms: Math.round(painted), previews_at_paint: previewsAtPaint,
               all_previews_ms: all === null ? null : Math.round(all), previews: shown(),
               list_instances: { calls: lists.length, median_ms: Math.round(sorted[sorted.length >> 1]),
                                 max_ms: Math.round(sorted.at(-1)) },
               list_instances_before: { median_ms: Math.round(idleSorted[idleSorted.length >> 1]),
                                        max_ms: Math.round(idleSorted.at(-1)) } };
    """)
    print("studio " + json.dumps(result.get("v", result)))
