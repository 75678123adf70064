#!/usr/bin/python3
"""Walks a DSDIFF or DSF file from the byte tables alone and prints what it
finds as JSON, for the container writers' tests.

usage: dsd_walk.py FILE
DSDIFF -> {"format": "dsdiff", "chunks": [...]}; every chunk is
  {"id", "offset", "size"} plus, where it applies: "children" (FRM8, PROP,
  DST, DIIN), "rate" (FS), "channels" (CHNL ids), "compression" (CMPR type
  and name), "frames"/"frame_rate" (FRTE), "entries" ([offset, length] of
  DSTI), "mark" (the MARK fields), "text" (DIAR, DITI), "comment" (COMT).
DSF -> {"format": "dsf", ...the head fields..., "data_offset", "tag_offset"}.
"""
import json
import struct
import sys

CONTAINERS = {b'PROP': 4, b'DST ': 0, b'DIIN': 0}


def walk(b, start, end):
    out = []
    p = start
    while p + 12 <= end:
        cid = b[p:p + 4]
        (size,) = struct.unpack_from('>Q', b, p + 4)
        body = p + 12
        c = {'id': cid.decode('latin-1'), 'offset': p, 'size': size}
        if cid in CONTAINERS:
            skip = CONTAINERS[cid]
            if skip:
                c['type'] = b[body:body + skip].decode('latin-1')
            c['children'] = walk(b, body + skip, body + size)
        elif cid == b'FS  ':
            (c['rate'],) = struct.unpack_from('>I', b, body)
        elif cid == b'CHNL':
            (n,) = struct.unpack_from('>H', b, body)
            c['channels'] = [b[body + 2 + 4 * i:body + 6 + 4 * i].decode('latin-1') for i in range(n)]
        elif cid == b'CMPR':
            n = b[body + 4]
            c['compression'] = [b[body:body + 4].decode('latin-1'), b[body + 5:body + 5 + n].decode('latin-1')]
        elif cid == b'FRTE':
            c['frames'], c['frame_rate'] = struct.unpack_from('>IH', b, body)
        elif cid == b'DSTI':
            c['entries'] = [list(struct.unpack_from('>QI', b, body + 12 * i)) for i in range(size // 12)]
        elif cid == b'MARK':
            h, m, s, samples, offset, mtype, mchan, flags, count = struct.unpack_from('>HBBIiHHHI', b, body)
            c['mark'] = {'hours': h, 'minutes': m, 'seconds': s, 'samples': samples, 'offset': offset,
                         'type': mtype, 'channel': mchan, 'flags': flags,
                         'text': b[body + 22:body + 22 + count].decode('utf-8')}
        elif cid in (b'DIAR', b'DITI'):
            (n,) = struct.unpack_from('>I', b, body)
            c['text'] = b[body + 4:body + 4 + n].decode('utf-8')
        elif cid == b'COMT':
            (n,) = struct.unpack_from('>I', b, body + 12)
            c['comment'] = b[body + 16:body + 16 + n].decode('utf-8')
        out.append(c)
        p = body + size + (size % 2 if cid != b'COMT' else 0)
    return out


def dsf(b):
    out = {'format': 'dsf'}
    (out['dsd_size'], out['file_size'], out['pointer']) = struct.unpack_from('<QQQ', b, 4)
    (out['fmt_size'], out['version'], out['format_id'], out['channel_type'], out['channels'], out['rate'],
     out['bits'], out['samples'], out['block'], _) = struct.unpack_from('<QIIIIIIQII', b, 32)
    out['data_id'] = b[80:84].decode('latin-1')
    (out['data_size'],) = struct.unpack_from('<Q', b, 84)
    out['data_offset'] = 92
    out['tag_offset'] = 80 + out['data_size']
    out['length'] = len(b)
    return out


def main():
    with open(sys.argv[1], 'rb') as f:
        b = f.read()
    if b[:4] == b'FRM8':
        (size,) = struct.unpack_from('>Q', b, 4)
        res = {'format': 'dsdiff', 'length': len(b), 'chunks': [{'id': 'FRM8', 'offset': 0, 'size': size,
                                                                 'type': b[12:16].decode('latin-1'),
                                                                 'children': walk(b, 16, 12 + size)}]}
    else:
        res = dsf(b)
    json.dump(res, sys.stdout, indent=1)


if __name__ == '__main__':
    main()
