#!/usr/bin/env python3
"""Puts the Windows program's files into one folder and zips it: the windows-zip target of
cmake/WindowsZip.cmake runs it, and the installer packs the folder it leaves.

    pack_zip.py SOURCE_DIR WORK NAME ZIP FILE...

FILE... go into WORK/NAME, each dated and with its permissions set as below; ZIP holds that
folder (unpacks to NAME/). Standard library only.

The same sources give the same bytes, whatever the machine, file system, umask or time zone:
- every file is dated by the sources, not the build: SOURCE_DATE_EPOCH where the builder sets it
  (https://reproducible-builds.org/specs/source-date-epoch/), else the time of SOURCE_DIR's last
  commit, else (a tree that is no git checkout) the time of its CMakeLists.txt;
- the entries come in the order of their names, programs 0755 and the rest 0644;
- an entry holds its date twice: as DOS time (which has no time zone; UTC here) for Explorer,
  and as a Unix time (the "UT" extra field) for 7-Zip and unzip. Nothing else of the build's
  file system (no access or change times, no owners) goes in.
"""

import os
import shutil
import struct
import subprocess
import sys
import time
import zipfile


def source_date(source_dir):
    value = os.environ.get("SOURCE_DATE_EPOCH", "")
    if value.isdigit():
        return int(value)
    try:
        out = subprocess.run(["git", "-C", source_dir, "log", "-1", "--format=%ct"],
                             capture_output=True, text=True, check=True).stdout.strip()
        if out.isdigit():
            return int(out)
    except (OSError, subprocess.CalledProcessError):
        pass
    return int(os.stat(os.path.join(source_dir, "CMakeLists.txt")).st_mtime)


def main(source_dir, work, name, zip_path, files):
    # To the even second below: DOS time, and the installer's file times, count in two seconds,
    # and every copy of a file (zip, stage, installed) should carry the one date.
    epoch = source_date(source_dir)
    epoch -= epoch % 2
    stage = os.path.join(work, name)
    shutil.rmtree(stage, ignore_errors=True)
    os.makedirs(stage)
    dos_time = time.gmtime(max(epoch, 315532800))[:6]  # DOS time begins in 1980
    extended_time = struct.pack("<HHBl", 0x5455, 5, 1, epoch)
    entries = []
    for path in files:
        base = os.path.basename(path)
        target = os.path.join(stage, base)
        shutil.copyfile(path, target)
        mode = 0o755 if base.lower().endswith(".exe") else 0o644
        os.chmod(target, mode)
        os.utime(target, (epoch, epoch))
        entries.append((f"{name}/{base}", target, mode))
    partial = zip_path + ".part"
    with zipfile.ZipFile(partial, "w") as archive:
        for entry, target, mode in sorted(entries):
            info = zipfile.ZipInfo(entry, dos_time)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3                      # Unix, so that the mode is read
            info.external_attr = (0o100000 | mode) << 16
            info.extra = extended_time
            with open(target, "rb") as source:
                archive.writestr(info, source.read(), compresslevel=9)
    os.replace(partial, zip_path)
    print(f"{zip_path}: {len(entries)} files dated "
          f"{time.strftime('%Y-%m-%d %H:%M:%S UTC', time.gmtime(epoch))}")


if __name__ == "__main__":
    if len(sys.argv) < 6:
        sys.exit("usage: pack_zip.py SOURCE_DIR WORK NAME ZIP FILE...")
    main(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:])
