#!/usr/bin/python3
"""Checks a sector backup folder from the folder format alone, with its own
FNV-1a 64, and prints what it found as JSON.

usage: backup_check.py FOLDER
-> {"payload_hash": <FNV-1a 64 of sectors.bin>,
    "integrity": <FNV-1a 64 of the identity record followed by sectors.bin>,
    "manifest_payload_hash": ..., "manifest_integrity": ...,
    "ranges_in_payload": [[start_lsn, count], ...]}
The identity record: u64 LE byte length of "iso_path" in UTF-8, the text,
u64 LE "iso_size_before", u8 kind (0 sectors, 1 full_file), u64 LE range
count, per range u32 LE start_lsn and u32 LE count, u8 1 with u64 LE offset,
len and hash of the fingerprint, or u8 0 without one.
"""
import json
import struct
import sys

BASIS = 0xcbf29ce484222325
PRIME = 0x100000001b3


def fnv(data, h=BASIS):
    for b in data:
        h ^= b
        h = (h * PRIME) & 0xFFFFFFFFFFFFFFFF
    return h


def main(folder):
    with open(folder + '/manifest.json', 'rb') as f:
        m = json.loads(f.read().decode('utf-8'))  # Python's integers are exact
    with open(folder + '/sectors.bin', 'rb') as f:
        payload = f.read()
    path = m['iso_path'].encode('utf-8')
    rec = struct.pack('<Q', len(path)) + path + struct.pack('<Q', m['iso_size_before'])
    rec += bytes([1 if m.get('kind', 'sectors') == 'full_file' else 0])
    rec += struct.pack('<Q', len(m['ranges']))
    for r in m['ranges']:
        rec += struct.pack('<II', r['start_lsn'], r['count'])
    fp = m.get('fingerprint')
    if fp is None:
        rec += b'\x00'
    else:
        rec += b'\x01' + struct.pack('<QQQ', fp['offset'], fp['len'], fp['hash'])
    ranges = []
    (n,) = struct.unpack_from('<I', payload, 0)
    p = 4
    for _ in range(n):
        start, count = struct.unpack_from('<II', payload, p)
        ranges.append([start, count])
        p += 8 + 2048 * count
    json.dump({'payload_hash': fnv(payload), 'integrity': fnv(payload, fnv(rec)),
               'manifest_payload_hash': m.get('payload_hash'), 'manifest_integrity': m.get('integrity'),
               'ranges_in_payload': ranges, 'payload_end': p, 'payload_len': len(payload)}, sys.stdout)


if __name__ == '__main__':
    main(sys.argv[1])
