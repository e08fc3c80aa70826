#!/usr/bin/python3
# The same voice-activity network in float64 with numpy, reading the ONNX file with its own protobuf walk: the
# reference the C++ network is held to. Usage: silero_reference.py MODEL SAMPLES.f32 OUT.f64
# SAMPLES.f32 holds 16 kHz mono float32 samples; OUT.f64 gets one float64 probability per 512-sample frame.
import struct
import sys

import numpy as np


def varint(b, i):
    r = s = 0
    while True:
        c = b[i]
        i += 1
        r |= (c & 0x7F) << s
        s += 7
        if c < 0x80:
            return r, i


def fields(b):
    i = 0
    while i < len(b):
        k, i = varint(b, i)
        f, t = k >> 3, k & 7
        if t == 0:
            v, i = varint(b, i)
        elif t == 1:
            v, i = b[i:i + 8], i + 8
        elif t == 5:
            v, i = b[i:i + 4], i + 4
        elif t == 2:
            n, i = varint(b, i)
            v, i = b[i:i + n], i + n
        else:
            raise ValueError("wire type %d" % t)
        yield f, t, v


def tensor(b):
    dims, kind, raw, floats = [], 0, None, []
    for f, t, v in fields(b):
        if f == 1:
            if t == 0:
                dims.append(v)
            else:
                j = 0
                while j < len(v):
                    x, j = varint(v, j)
                    dims.append(x)
        elif f == 2:
            kind = v
        elif f == 4 and t == 2:
            floats += struct.unpack("<%df" % (len(v) // 4), v)
        elif f == 9:
            raw = v
    if kind != 1:
        return None
    values = np.frombuffer(raw, dtype="<f4") if raw is not None else np.array(floats, dtype="<f4")
    return values.astype(np.float64).reshape(dims)


def walk(graph, out):
    for f, t, v in fields(graph):
        if f != 1:
            continue
        name, op, attrs = None, None, []
        for g, _, w in fields(v):
            if g == 2 and name is None:
                name = w.decode()
            elif g == 4:
                op = w.decode()
            elif g == 5:
                attrs.append(w)
        for a in attrs:
            for h, _, w in fields(a):
                if h == 5 and op == "Constant":
                    value = tensor(w)
                    if value is not None:
                        out[name] = value
                elif h == 6:
                    walk(w, out)


def weights(path):
    out = {}
    for f, t, v in fields(open(path, "rb").read()):
        if f == 7:
            walk(v, out)
    def get(suffix):
        found = [v for k, v in out.items() if "then_branch" in k and k.endswith(suffix)]
        if len(found) != 1:
            raise KeyError(suffix)
        return found[0]
    return get


def conv(x, w, b, stride, pad):
    # x [C, L], w [O, C, K]
    if pad:
        x = np.pad(x, ((0, 0), (pad, pad)))
    o, c, k = w.shape
    steps = (x.shape[1] - k) // stride + 1
    y = np.zeros((o, steps))
    for s in range(steps):
        y[:, s] = np.einsum("ock,ck->o", w, x[:, s * stride:s * stride + k])
    return y + (b[:, None] if b is not None else 0)


def main():
    get = weights(sys.argv[1])
    basis = get("__stft.forward_basis_buffer")
    enc = [(get("__encoder.%d.reparam_conv.weight" % i), get("__encoder.%d.reparam_conv.bias" % i)) for i in range(4)]
    strides = [1, 2, 2, 1]
    wih, whh = get("__decoder.rnn.weight_ih"), get("__decoder.rnn.weight_hh")
    bih, bhh = get("__decoder.rnn.bias_ih"), get("__decoder.rnn.bias_hh")
    head, head_bias = get("__decoder.decoder.2.weight")[0, :, 0], get("__decoder.decoder.2.bias")[0]
    samples = np.fromfile(sys.argv[2], dtype="<f4").astype(np.float64)
    h, c, context = np.zeros(128), np.zeros(128), np.zeros(64)
    sig = lambda z: 1.0 / (1.0 + np.exp(-z))
    probs = []
    for at in range(0, len(samples), 512):
        frame = samples[at:at + 512]
        if len(frame) < 512:
            frame = np.concatenate([frame, np.full(512 - len(frame), frame[-1])])
        x = np.concatenate([context, frame])
        context = x[-64:]
        x = np.pad(x, (0, 64), mode="reflect")
        spec = conv(x[None, :], basis, None, 128, 0)
        feat = np.sqrt(spec[:129] ** 2 + spec[129:] ** 2)
        for (w, b), s in zip(enc, strides):
            feat = np.maximum(conv(feat, w, b, s, 1), 0)
        step = feat[:, 0]
        gates = wih @ step + bih + whh @ h + bhh
        i, f, g, o = np.split(gates, 4)
        c = sig(f) * c + sig(i) * np.tanh(g)
        h = sig(o) * np.tanh(c)
        probs.append(sig(np.maximum(h, 0) @ head + head_bias))
    np.array(probs, dtype="<f8").tofile(sys.argv[3])


main()
