#!/usr/bin/python3
"""Lists an image's ISO 9660 and UDF files as pycdlib reads them, as JSON.

usage: bridge_list.py IMAGE            -> {"iso": [...], "udf": [...], "partition_start": N}
       bridge_list.py --tags IMAGE OFFSET...
           -> for each byte offset of a UDF descriptor tag: [offset, crc_ok, checksum_ok]
              using binascii.crc_hqx(body, 0) as the descriptor CRC.
Each file is {"path": "/DIR/NAME", "extents": [[start_sector, length_bytes], ...]}.
"""
import binascii
import json
import struct
import sys

import pycdlib


def tags(image, offsets):
    out = []
    with open(image, 'rb') as f:
        for off in offsets:
            f.seek(off)
            tag = f.read(16)
            crc, crc_len = struct.unpack_from('<HH', tag, 8)
            body = f.read(crc_len)
            checksum = sum(tag[0:4]) + sum(tag[5:16])
            out.append([off, binascii.crc_hqx(body, 0) == crc, checksum % 256 == tag[4]])
    return out


def listing(image):
    iso = pycdlib.PyCdlib()
    iso.open(image)
    result = {"iso": [], "udf": [], "partition_start": None}
    for dirname, _dirs, files in iso.walk(iso_path='/'):
        for name in files:
            path = dirname.rstrip('/') + '/' + name
            rec = iso.get_record(iso_path=path)
            shown = path.rsplit(';', 1)[0]
            result["iso"].append({"path": shown, "extents": [[rec.extent_location(), rec.data_length]]})
    if iso.has_udf():
        start = iso.udf_main_descs.partitions[0].part_start_location
        result["partition_start"] = start
        for dirname, _dirs, files in iso.walk(udf_path='/'):
            for name in files:
                path = dirname.rstrip('/') + '/' + name
                rec = iso.get_record(udf_path=path)
                result["udf"].append({"path": path, "extents": [[start + ad.log_block_num, ad.extent_length]
                                                                for ad in rec.alloc_descs]})
    iso.close()
    return result


if __name__ == '__main__':
    if sys.argv[1] == '--tags':
        print(json.dumps(tags(sys.argv[2], [int(x) for x in sys.argv[3:]])))
    else:
        print(json.dumps(listing(sys.argv[1])))
