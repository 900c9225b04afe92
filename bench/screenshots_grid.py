#!/usr/bin/env python3
"""Opens the Screenshots page of the real window on a folder of generated pictures,
times the first row drawn, scrolls the grid end to end 120 px a frame and reads the page
process's PSS.
  screenshots_grid.py <program> <data-dir>
  screenshots_grid.py --write <folder> <count>     # the pictures"""
import json
import os
import struct
import sys
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "window"))
from wd import Window  # noqa: E402


def write_pictures(folder, count):
    # One 1920×1080 picture, a band of colour per row block, written under many names
    # with times a minute apart, so the page lists them newest first.
    width, height = 1920, 1080
    rows = b"".join(b"\x00" + bytes((y // 4 % 256, 90, 160)) * width for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))
    now = time.time()
    for i in range(count):
        path = os.path.join(folder, f"shot-{i:05d}.png")
        with open(path, "wb") as f:
            f.write(png)
        os.utime(path, (now - i * 60, now - i * 60))


if sys.argv[1] == "--write":
    write_pictures(sys.argv[2], int(sys.argv[3]))
    sys.exit(0)

binary, data_dir = sys.argv[1], sys.argv[2]


def page_process():
    # The WebKit page process whose parent is our program, told by its data folder.
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/comm") as f:
                if not f.read().startswith("WebKitWebProces"):
                    continue
            with open(f"/proc/{pid}/stat") as f:
                parent = f.read().rsplit(")", 1)[1].split()[1]
            with open(f"/proc/{parent}/environ", "rb") as f:
                if f"CORVANEL_DATA={data_dir}".encode() in f.read().split(b"\0"):
                    return pid
        except OSError:
            continue
    return None


def pss_mib(pid):
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Pss:"):
                return int(line.split()[1]) / 1024
    return None


# Scrolling 2,000 pictures end to end takes longer than the driver's 30 s script limit
# on a loaded machine.
with Window(binary, data_dir, script_timeout=600) as w:
    w.wait_for("document.querySelectorAll('article.card').length")
    time.sleep(1)
    web = page_process()
    library_pss = pss_mib(web) if web else None
    first_row = w.run_async("""
      const done = arguments[0];
      const start = performance.now();
      [...document.querySelectorAll('nav[aria-label=Main] button')].find((b) => b.textContent.trim() === 'Shots').click();
      function look() {
        const pictures = [...document.querySelectorAll('figure canvas')];
        if (pictures.length > 0 && pictures.slice(0, 4).every((canvas) => canvas.width !== 16)) {
          done({ ms: performance.now() - start, figures: document.querySelectorAll('figure').length });
          return;
        }
        requestAnimationFrame(look);
      }
      requestAnimationFrame(look);
    """)
    scroll = w.run_async("""
      const done = arguments[0];
      const area = document.querySelector('.scroller');
      const gaps = [];
      let last = 0;
      let most = 0;
      function step(now) {
        gaps.push(now - last);
        last = now;
        most = Math.max(most, document.querySelectorAll('figure').length);
        if (area.scrollTop + area.clientHeight >= area.scrollHeight - 1) {
          const sorted = [...gaps].sort((a, b) => a - b);
          done({ frames: gaps.length, max: sorted.at(-1), p95: sorted[Math.floor(sorted.length * 0.95)],
                 over50: gaps.filter((g) => g > 50).length, height: area.scrollHeight, most_figures: most });
          return;
        }
        area.scrollTop += 120;
        requestAnimationFrame(step);
      }
      requestAnimationFrame((now) => { last = now; requestAnimationFrame(step); });
    """)
    # Read 1 s after the scroll (the last screen's pictures just drawn) and again 4 s
    # after, once the page process has had its memory check.
    time.sleep(1)
    grid_pss = pss_mib(web) if web else None
    time.sleep(3)
    settled_pss = pss_mib(web) if web else None
    over = (lambda pss: None if library_pss is None or pss is None else round(pss - library_pss, 1))
    print(json.dumps({"first_row": first_row, "scroll": scroll, "pss_library_mib": library_pss,
                      "pss_grid_mib": grid_pss, "pss_over_library_mib": over(grid_pss),
                      "pss_over_library_4s_mib": over(settled_pss)}))
