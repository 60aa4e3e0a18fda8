#!/usr/bin/env bash
# Renders the icon (packaging/icons/de.sattakt.sattakt.svg) into the PNG sizes
# of the hicolor theme and the Windows .ico. The results are checked in, so a
# build needs no SVG renderer; run this after changing the SVG and review the
# pictures. Needs rsvg-convert (Debian package librsvg2-bin) and python3.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
icons=$root/packaging/icons
svg=$icons/de.sattakt.sattakt.svg
sizes=(16 24 32 48 64 128 256)

for size in "${sizes[@]}"; do
  mkdir -p "$icons/hicolor/${size}x${size}"
  rsvg-convert -w "$size" -h "$size" "$svg" -o "$icons/hicolor/${size}x${size}/de.sattakt.sattakt.png"
done

# An .ico holds PNG images as they are (Windows Vista and later).
python3 - "$root/packaging/windows/sattakt.ico" "$icons"/hicolor/{16x16,24x24,32x32,48x48,256x256}/de.sattakt.sattakt.png <<'PY'
import struct, sys
out, pngs = sys.argv[1], sys.argv[2:]
images = [open(p, 'rb').read() for p in pngs]
offset = 6 + 16 * len(images)
head = struct.pack('<HHH', 0, 1, len(images))
entries = b''
for data in images:
    width, height = struct.unpack('>II', data[16:24])
    entries += struct.pack('<BBBBHHII', width % 256, height % 256, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
open(out, 'wb').write(head + entries + b''.join(images))
PY
echo "make-icons: ${#sizes[@]} PNG sizes and packaging/windows/sattakt.ico"
