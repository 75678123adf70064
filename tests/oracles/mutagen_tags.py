#!/usr/bin/python3
"""mutagen as an oracle of the DSF / DSDIFF files and ID3 tags we write and read.

usage: mutagen_tags.py read FILE
          -> {"kind", "sample_rate", "channels", "length", "compression"?,
              "tags": {frame id: [texts...]}, "txxx": {description: [texts]}}
          (tags read with translate=False: frames as stored)
       mutagen_tags.py write-id3 VERSION OUT
          -> writes a tag file (v2.3 or v2.4) for our reader: several TXXX,
             every text encoding the version allows, TDRC with a full date,
             and padding.
       mutagen_tags.py retag VERSION ENCODING FILE
          -> rewrites the tag of a DSF or DSDIFF file in place as v2.VERSION:
             new TIT2 and TPE1 and a TXXX "MY_NOTE", all in ENCODING.
       mutagen_tags.py tag FILE FRAME=TEXT...
          -> replaces the whole tag of a DSF or DSDIFF file with the frames
             given (FRAME a text frame id, or TXXX:DESCRIPTION), in UTF-16,
             saved as v2.3 (a TDRC becomes TYER and TDAT).
"""
import io
import json
import struct
import sys

from mutagen import id3
from mutagen.dsdiff import DSDIFF
from mutagen.dsf import DSF


def tag_bytes(data):
    """The raw ID3 tag of a DSF (metadata pointer) or DSDIFF ("ID3 " chunk) file."""
    if data[:4] == b'FRM8':
        p = 16
        while p + 12 <= len(data):
            (size,) = struct.unpack_from('>Q', data, p + 4)
            if data[p:p + 4] == b'ID3 ':
                return data[p + 12:p + 12 + size]
            p += 12 + size + size % 2
        return None
    (ptr,) = struct.unpack_from('<Q', data, 20)
    return data[ptr:] if ptr else None


def read(path):
    with open(path, 'rb') as fh:
        data = fh.read()
    f = DSDIFF(path) if data[:4] == b'FRM8' else DSF(path)
    info = f.info
    out = {'kind': 'dsdiff' if data[:4] == b'FRM8' else 'dsf', 'sample_rate': info.sample_rate,
           'channels': info.channels, 'length': info.length, 'has_tags': f.tags is not None}
    if hasattr(info, 'compression'):
        out['compression'] = info.compression
    tags = {}
    txxx = {}
    raw = tag_bytes(data)
    if raw:
        # Frames as stored in the file: no translation to v2.4.
        t = id3.ID3(io.BytesIO(raw), translate=False)
        out['version'] = list(t.version)
        for frame in t.values():
            if frame.FrameID == 'TXXX':
                txxx.setdefault(frame.desc, []).extend(str(x) for x in frame.text)
            elif frame.FrameID.startswith('T'):
                tags.setdefault(frame.FrameID, []).extend(str(x) for x in frame.text)
    out['tags'] = tags
    out['txxx'] = txxx
    json.dump(out, sys.stdout)


def write_id3(version, out):
    t = id3.ID3()
    v4 = version == 4
    t.add(id3.TIT2(encoding=0, text='Caf\u00e9'))
    t.add(id3.TPE1(encoding=1, text='\u0416\u0443\u043a'))
    t.add(id3.TPE2(encoding=2 if v4 else 1, text='\u20ac uro'))
    t.add(id3.TALB(encoding=3 if v4 else 1, text='Alb \U0001F3B5'))
    t.add(id3.TRCK(encoding=0, text='7/12'))
    t.add(id3.TPOS(encoding=0, text='1/2'))
    t.add(id3.TCON(encoding=1, text='Jazz'))
    t.add(id3.TDRC(encoding=0, text='2001-12-31'))
    t.add(id3.TXXX(encoding=0, desc='CATALOGNUMBER', text='CAT-1'))
    t.add(id3.TXXX(encoding=1, desc='Label', text='\u041c\u0435\u043b\u043e\u0434\u0438\u044f'))
    t.add(id3.TXXX(encoding=3 if v4 else 0, desc='Mood', text='calm'))
    t.add(id3.COMM(encoding=1, lang='eng', desc='', text='not read'))
    if version == 3:
        t.update_to_v23()  # TDRC becomes TYER and TDAT
    with open(out, 'wb'):
        pass
    t.save(out, v2_version=version, padding=lambda info: 64)


def retag(version, encoding, path):
    with open(path, 'rb') as fh:
        head = fh.read(4)
    f = DSDIFF(path) if head == b'FRM8' else DSF(path)
    f.tags.delall('TIT2')
    f.tags.add(id3.TIT2(encoding=encoding, text='T\u00edtulo \u0436'))
    f.tags.add(id3.TPE1(encoding=encoding, text='Artist'))
    f.tags.add(id3.TXXX(encoding=encoding, desc='MY_NOTE', text='x'))
    f.save(v2_version=version)


def tag(path, frames):
    with open(path, 'rb') as fh:
        head = fh.read(4)
    f = DSDIFF(path) if head == b'FRM8' else DSF(path)
    if f.tags is None:
        f.add_tags()
    f.tags.clear()
    for item in frames:
        frame, text = item.split('=', 1)
        if frame.startswith('TXXX:'):
            f.tags.add(id3.TXXX(encoding=1, desc=frame[5:], text=text))
        else:
            f.tags.add(id3.Frames[frame](encoding=1, text=text))
    f.tags.update_to_v23()  # TDRC becomes TYER and TDAT
    f.save(v2_version=3)


def main():
    if sys.argv[1] == 'read':
        read(sys.argv[2])
    elif sys.argv[1] == 'write-id3':
        write_id3(int(sys.argv[2]), sys.argv[3])
    elif sys.argv[1] == 'retag':
        retag(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4])
    elif sys.argv[1] == 'tag':
        tag(sys.argv[2], sys.argv[3:])
    else:
        sys.exit('unknown command')


if __name__ == '__main__':
    main()
