#!/usr/bin/python3
"""An independent numpy reference of the sentence encoder of a GGUF file with float weights.

  embedding_reference.py MODEL TOKENS     TOKENS: comma-separated ids; prints the mean-pooled embedding, one
                                          value a line, in float64

It reads the file with its own parser and shares nothing with the C++ runtime.
"""
import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")  # the machine is shared; the reference is small
import struct
import sys

import numpy as np

SCALARS = {0: "<B", 1: "<b", 2: "<H", 3: "<h", 4: "<I", 5: "<i", 6: "<f", 7: "<?", 10: "<Q", 11: "<q", 12: "<d"}


def read_gguf(path):
    data = open(path, "rb").read()
    pos = 0

    def take(fmt):
        nonlocal pos
        value = struct.unpack_from(fmt, data, pos)
        pos += struct.calcsize(fmt)
        return value[0]

    def string():
        nonlocal pos
        n = take("<Q")
        s = data[pos:pos + n].decode("utf-8")
        pos += n
        return s

    def value(kind):
        if kind == 8:
            return string()
        if kind == 9:
            inner, count = take("<I"), take("<Q")
            return [value(inner) for _ in range(count)]
        return take(SCALARS[kind])

    assert data[:4] == b"GGUF"
    pos = 4
    take("<I")
    tensor_count, meta_count = take("<Q"), take("<Q")
    meta = {}
    for _ in range(meta_count):
        key = string()
        meta[key] = value(take("<I"))
    infos = []
    for _ in range(tensor_count):
        name = string()
        dims = [take("<Q") for _ in range(take("<I"))]
        infos.append((name, dims, take("<I"), take("<Q")))
    align = meta.get("general.alignment", 32)
    start = (pos + align - 1) // align * align
    tensors = {}
    for name, dims, kind, offset in infos:
        count = int(np.prod(dims))
        at = start + offset
        if kind == 0:
            v = np.frombuffer(data, "<f4", count, at).astype(np.float64)
        elif kind == 1:
            v = np.frombuffer(data, "<f2", count, at).astype(np.float64)
        elif kind == 30:
            v = (np.frombuffer(data, "<u2", count, at).astype(np.uint32) << 16).view(np.float32).astype(np.float64)
        else:
            raise SystemExit("tensor kind %d is not a float kind" % kind)
        tensors[name] = v.reshape(list(reversed(dims)))  # [rows][inner]
    return meta, tensors


def rms_norm(x, w, eps):
    return x / np.sqrt(np.mean(x * x, axis=-1, keepdims=True) + eps) * w


def rotate(x, positions, base):
    """Rotary positions with the two halves of each head turned together; x is [tokens][heads][size]."""
    half = x.shape[-1] // 2
    inverse = base ** (-2.0 * np.arange(half) / x.shape[-1])
    angle = positions[:, None] * inverse[None, :]
    cos, sin = np.cos(angle)[:, None, :], np.sin(angle)[:, None, :]
    a, b = x[..., :half], x[..., half:]
    return np.concatenate([a * cos - b * sin, a * sin + b * cos], axis=-1)


def gelu_tanh(x):
    return 0.5 * x * (1 + np.tanh(np.sqrt(2 / np.pi) * (x + 0.044715 * x ** 3)))


def embed(meta, t, tokens):
    a = "gemma-embedding."
    d = meta[a + "embedding_length"]
    heads, kv_heads = meta[a + "attention.head_count"], meta[a + "attention.head_count_kv"]
    hd = meta[a + "attention.key_length"]
    eps = meta[a + "attention.layer_norm_rms_epsilon"]
    window = meta.get(a + "attention.sliding_window", 0)
    n = len(tokens)
    positions = np.arange(n, dtype=np.float64)
    x = t["token_embd.weight"][tokens] * np.sqrt(d)
    distance = np.abs(positions[:, None] - positions[None, :])
    for layer in range(meta[a + "block_count"]):
        p = "blk.%d." % layer
        windowed = window > 0 and (layer + 1) % 6 != 0
        base = meta[a + "rope.freq_base_swa"] if windowed else meta[a + "rope.freq_base"]
        h = rms_norm(x, t[p + "attn_norm.weight"], eps)
        q = (h @ t[p + "attn_q.weight"].T).reshape(n, heads, hd)
        k = (h @ t[p + "attn_k.weight"].T).reshape(n, kv_heads, hd)
        v = (h @ t[p + "attn_v.weight"].T).reshape(n, kv_heads, hd)
        q = rotate(rms_norm(q, t[p + "attn_q_norm.weight"], eps), positions, base)
        k = rotate(rms_norm(k, t[p + "attn_k_norm.weight"], eps), positions, base)
        k = np.repeat(k, heads // kv_heads, axis=1)
        v = np.repeat(v, heads // kv_heads, axis=1)
        scores = np.einsum("ihc,jhc->hij", q, k) / np.sqrt(hd)
        if windowed:
            scores = np.where(distance[None] > window // 2, -np.inf, scores)
        scores = np.exp(scores - scores.max(axis=-1, keepdims=True))
        scores /= scores.sum(axis=-1, keepdims=True)
        att = np.einsum("hij,jhc->ihc", scores, v).reshape(n, heads * hd)
        x = x + rms_norm(att @ t[p + "attn_output.weight"].T, t[p + "post_attention_norm.weight"], eps)
        h = rms_norm(x, t[p + "ffn_norm.weight"], eps)
        f = gelu_tanh(h @ t[p + "ffn_gate.weight"].T) * (h @ t[p + "ffn_up.weight"].T)
        x = x + rms_norm(f @ t[p + "ffn_down.weight"].T, t[p + "post_ffw_norm.weight"], eps)
    pooled = rms_norm(x, t["output_norm.weight"], eps).mean(axis=0)
    for name in ("dense_2.weight", "dense_3.weight"):
        if name not in t:
            break
        pooled = t[name] @ pooled
    return pooled


def main():
    meta, tensors = read_gguf(sys.argv[1])
    tokens = [int(s) for s in sys.argv[2].split(",") if s]
    for value in embed(meta, tensors, tokens):
        print(repr(float(value)))


if __name__ == "__main__":
    main()
