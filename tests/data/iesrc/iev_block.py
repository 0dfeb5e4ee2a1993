#!/usr/bin/env python3
"""Independent reader of an object block ("IEV", version 'Q'): prints one line per field.

Usage: iev_block.py FILE [OFFSET] [PNGDIR]. Pictures of the bitmap table are cut out of the
block (PNG chunks up to IEND) and, with PNGDIR, written there as entryN.png."""
import struct
import sys
import zlib

data = open(sys.argv[1], 'rb').read()
pos = int(sys.argv[2]) if len(sys.argv) > 2 else 0
pngdir = sys.argv[3] if len(sys.argv) > 3 else None
start = pos


def take(fmt):
    global pos
    v = struct.unpack_from('<' + fmt, data, pos)
    pos += struct.calcsize('<' + fmt)
    return v if len(v) > 1 else v[0]


assert data[pos:pos + 3] == b'IEV', 'magic'
print('version', chr(data[pos + 3]))
pos += 4
print('length', take('i'))
print('scale', repr(take('d')))
n = take('i')
print('entries', n)
for i in range(n):
    c = take('i')
    print('entry%d' % i, c)
    if c > 0:
        assert data[pos:pos + 8] == b'\x89PNG\r\n\x1a\n', 'png'
        p = pos + 8
        while True:
            length, kind = struct.unpack_from('>I4s', data, p)
            p += 12 + length
            if kind == b'IEND':
                break
        if pngdir:
            open('%s/entry%d.png' % (pngdir, i), 'wb').write(data[pos:p])
        pos = p
end = start + struct.unpack_from('<i', data, start + 4)[0]
body = zlib.decompress(data[pos:end])
print('listbytes', len(body))
b = 0


def get(fmt):
    global b
    v = struct.unpack_from('<' + fmt, body, b)
    b += struct.calcsize('<' + fmt)
    return v if len(v) > 1 else v[0]


def text():
    n = get('i')
    global b
    t = body[b:b + n]
    b += n
    return t.decode('latin-1')


def font():
    global b
    if get('B'):
        f = body[b:b + 60]
        b += 60
        return f[28:60].split(b'\0')[0].decode('latin-1')
    return '-'


count = get('i')
print('objects', count)
for i in range(count):
    r0 = b
    handle = get('i')
    x1, y1, x2, y2, kind = get('iiiiB')
    keep = get('B')
    shadow = get('Bdii') + (get('i'),) + get('BBB')
    name = text()
    tag = get('i')
    pen = get('iBiiBB')
    transp, high, quality = get('iBB')
    ud = body[b + 4:b + 4 + get('i')]
    b += len(ud)
    extra = []
    if kind == 11:
        extra += list(get('iBBB'))
    if kind in (1, 11):
        extra += list(get('BBii'))
    if kind == 4:
        extra += list(get('dd'))
    if kind == 5:
        extra += list(get('iB')) + [text()]
    if kind in (6, 11, 12):
        extra += list(get('BB')) + [text(), font()]
        cc = get('i')
        if cc > 0:
            extra += [get('d' * (2 * cc)), get('i')]
    if kind == 10:
        t = text()
        extra += [t, font()]
        if get('B'):
            extra.append(get('i' * len(t)) if len(t) > 1 else (get('i'),))
        nf = get('i')
        b += 280 * nf
        extra += [nf] + list(get('BBiiBBi'))
        hb = get('B')
        extra.append(hb)
        if hb:
            extra += list(get('iB'))
        extra += list(get('ddddB'))
    editable = get('B')
    if kind == 7:
        extra += list(get('BB')) + [font()]
    if kind == 8:
        pc = get('i')
        extra += [pc, get('i' * (2 * pc)) if pc else (), get('iiii'), get('B')]
    if kind == 9:
        extra += [get('i' * 6), font()]
    if kind == 12:
        flag = get('B')
        extra.append(flag)
        if flag:
            extra.append(text())
            extra.append(get('i'))  # the test class files one int32
    print('object%d' % i, handle, kind, x1, y1, x2, y2, 'name=%s' % name, 'tag=%d' % tag,
          'bytes=%d' % (b - r0), 'userdata=%s' % ud.hex(), 'editable=%d' % editable,
          'extra=%s' % repr(extra).replace(' ', ''))
assert b == len(body), 'trailing bytes'
print('end', 'ok')
