#!/usr/bin/python3
"""Reduced Whisper models in the ggml file layout, and an independent numpy reference for them.

  whisper_reference.py model OUT [--kind f16|q8_0|q5_0|q5_1|q4_0] [--mels 80] [--shape test|tiny|base|small]
                                 [--multilingual] [--seed N]
  whisper_reference.py audio OUT --seconds S [--seed N]          raw float32 samples, 16 kHz
  whisper_reference.py reference MODEL AUDIO OUTDIR [--prompt TEXT] [--no-timestamps] [--suppress 1,2]

The reference follows the published model (log-mel front end, encoder, decoder, greedy decoding with the
timestamp rules) in float64. It reads the model file with its own parser and shares nothing with the C++.
"""
import argparse
import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")  # the machine is shared; the reference is small
import re
import struct
import sys
import zlib

import numpy as np

SAMPLE_RATE = 16000
N_FFT = 400
HOP = 160
N_SAMPLES = 30 * SAMPLE_RATE
N_FRAMES = 3000
TIME_PRECISION = 0.02
# Strong text positions make a random decoder change its mind along a window, so the decodes hold
# timestamp pairs, several segments and a seek short of the window end.
POS_SCALE = 1.0


F32, F16, Q4_0, Q5_0, Q5_1, Q8_0 = 0, 1, 2, 6, 7, 8
KINDS = {"f16": F16, "q8_0": Q8_0, "q5_0": Q5_0, "q5_1": Q5_1, "q4_0": Q4_0}
FTYPES = {"f16": 1, "q4_0": 2, "q8_0": 7, "q5_0": 8, "q5_1": 9}
BLOCK_BYTES = {Q4_0: 18, Q5_0: 22, Q5_1: 24, Q8_0: 34}

SHAPES = {
    # n_audio_state, heads, layers, n_text_state, heads, layers
    "test": (64, 2, 2, 64, 2, 2),
    "tiny": (384, 6, 4, 384, 6, 4),
    "base": (512, 8, 6, 512, 8, 6),
    "small": (768, 12, 12, 768, 12, 12),
}

CORPUS = (
    "the quick brown fox jumps over the lazy dog and then the dog sleeps in the sun. "
    "we dictate notes into the vault, then the notes are tidied and pasted. "
    "caf\u00e9 na\u00efve r\u00e9sum\u00e9 \u00fcber \u65e5\u672c\u8a9e \u266a music \u266a "
    "numbers 2024 and 42, it's what they're doing; hello world! hello again"
)

# GPT-2 style pre-tokenizer: contractions, letters, digits, other symbols, spaces.
PRETOKEN = re.compile(r"""'s|'t|'re|'ve|'m|'ll|'d| ?[^\W\d_]+| ?\d+| ?(?:[^\s\w]|_)+|\s+(?!\S)|\s+""", re.UNICODE)


# ---------------------------------------------------------------- vocabulary

def train_vocab(merges_wanted, odd):
    tokens = [bytes([b]) for b in range(256)]
    words = [m.encode("utf-8") for m in PRETOKEN.findall(CORPUS)]
    seqs = [[bytes([b]) for b in w] for w in words]
    known = set(tokens)
    while len(tokens) < 256 + merges_wanted or (len(tokens) % 2 == 1) != odd:
        counts = {}
        for s in seqs:
            for a, b in zip(s, s[1:]):
                counts[(a, b)] = counts.get((a, b), 0) + 1
        pairs = [p for p in sorted(counts, key=lambda p: (-counts[p], p)) if p[0] + p[1] not in known]
        if not pairs:
            break
        a, b = pairs[0]
        tokens.append(a + b)
        known.add(a + b)
        new = []
        for s in seqs:
            out, i = [], 0
            while i < len(s):
                if i + 1 < len(s) and s[i] == a and s[i + 1] == b:
                    out.append(a + b)
                    i += 2
                else:
                    out.append(s[i])
                    i += 1
            new.append(out)
        seqs = new
    return tokens


class Vocab:
    def __init__(self, words, n_vocab):
        self.words = words
        self.rank = {w: i for i, w in enumerate(words)}
        self.eot = len(words)
        self.sot = self.eot + 1
        self.n_langs = n_vocab - len(words) - 1509
        self.multilingual = n_vocab >= 51865 or (n_vocab < 51864 and len(words) % 2 == 1)
        self.translate = self.sot + 1 + self.n_langs
        self.transcribe = self.translate + 1
        self.solm = self.translate + 2
        self.prev = self.translate + 3
        self.nosp = self.translate + 4
        self.notimestamps = self.translate + 5
        self.ts_begin = self.translate + 6
        self.n_vocab = n_vocab

    def encode(self, text):
        ids = []
        for piece in PRETOKEN.findall(text):
            parts = [bytes([b]) for b in piece.encode("utf-8")]
            while len(parts) > 1:
                best, at = None, -1
                for i in range(len(parts) - 1):
                    r = self.rank.get(parts[i] + parts[i + 1])
                    if r is not None and (best is None or r < best):
                        best, at = r, i
                if best is None:
                    break
                parts[at:at + 2] = [parts[at] + parts[at + 1]]
            ids.extend(self.rank[p] for p in parts)
        return ids

    def text_bytes(self, ids):
        return b"".join(self.words[i] for i in ids if i < self.eot)


# ---------------------------------------------------------------- model file

def mel_filters(n_mels):
    # Slaney-style mel scale with area normalisation, as the published filter banks are made.
    def hz_to_mel(f):
        f = np.asarray(f, dtype=np.float64)
        lin = f / (200.0 / 3)
        logstep = np.log(6.4) / 27.0
        return np.where(f >= 1000, 15 + np.log(np.maximum(f, 1e-10) / 1000) / logstep, lin)

    def mel_to_hz(m):
        m = np.asarray(m, dtype=np.float64)
        logstep = np.log(6.4) / 27.0
        return np.where(m >= 15, 1000 * np.exp(logstep * (m - 15)), m * 200.0 / 3)

    fft_freqs = np.linspace(0, SAMPLE_RATE / 2, N_FFT // 2 + 1)
    mel_pts = mel_to_hz(np.linspace(hz_to_mel(0), hz_to_mel(8000), n_mels + 2))
    fdiff = np.diff(mel_pts)
    ramps = mel_pts[:, None] - fft_freqs[None, :]
    lower = -ramps[:-2] / fdiff[:-1, None]
    upper = ramps[2:] / fdiff[1:, None]
    weights = np.maximum(0, np.minimum(lower, upper))
    weights *= (2.0 / (mel_pts[2:n_mels + 2] - mel_pts[:n_mels]))[:, None]
    return weights.astype(np.float32)


def sinusoids(length, channels):
    inc = np.log(10000) / (channels // 2 - 1)
    inv = np.exp(-inc * np.arange(channels // 2))
    t = np.arange(length)[:, None] * inv[None, :]
    return np.concatenate([np.sin(t), np.cos(t)], axis=1).astype(np.float32)


def quantize(x, ttype):
    """Rows of 32-value blocks along the last axis, as the ggml block kinds store them."""
    blocks = x.astype(np.float32).reshape(-1, 32)
    nb = blocks.shape[0]
    out = np.zeros((nb, BLOCK_BYTES[ttype]), dtype=np.uint8)
    if ttype == Q8_0:
        d = np.abs(blocks).max(axis=1) / 127
        inv = np.where(d > 0, 1 / np.where(d > 0, d, 1), 0)
        q = np.clip(np.round(blocks * inv[:, None]), -127, 127).astype(np.int8)
        out[:, :2] = d.astype(np.float16).view(np.uint8).reshape(nb, 2)
        out[:, 2:] = q.view(np.uint8)
        return out.tobytes()
    if ttype in (Q4_0, Q5_0):
        idx = np.abs(blocks).argmax(axis=1)
        mx = blocks[np.arange(nb), idx]
        levels = 8 if ttype == Q4_0 else 16
        d = mx / -levels
        inv = np.where(d != 0, 1 / np.where(d != 0, d, 1), 0)
        q = np.minimum(2 * levels - 1, np.trunc(blocks * inv[:, None] + levels + 0.5)).astype(np.uint32)
        out[:, :2] = d.astype(np.float16).view(np.uint8).reshape(nb, 2)
        lo = 2
    else:
        mn, mx = blocks.min(axis=1), blocks.max(axis=1)
        d = (mx - mn) / 31
        inv = np.where(d != 0, 1 / np.where(d != 0, d, 1), 0)
        q = np.minimum(31, np.trunc((blocks - mn[:, None]) * inv[:, None] + 0.5)).astype(np.uint32)
        out[:, :2] = d.astype(np.float16).view(np.uint8).reshape(nb, 2)
        out[:, 2:4] = mn.astype(np.float16).view(np.uint8).reshape(nb, 2)
        lo = 4
    if ttype in (Q5_0, Q5_1):
        high = (q >> 4) & 1
        qh = (high << np.arange(32, dtype=np.uint32)[None, :]).sum(axis=1).astype(np.uint32)
        out[:, lo:lo + 4] = qh.view(np.uint8).reshape(nb, 4)
        lo += 4
    qs = (q[:, :16] & 15) | ((q[:, 16:] & 15) << 4)
    out[:, lo:lo + 16] = qs.astype(np.uint8)
    return out.tobytes()


def tensor_list(hp, rng, n_words):
    na, la, nt, lt = hp["n_audio_state"], hp["n_audio_layer"], hp["n_text_state"], hp["n_text_layer"]
    nv, nm = hp["n_vocab"], hp["n_mels"]
    t = []

    def w(name, *shape, scale=None):
        fan_in = shape[-1] if len(shape) == 2 else shape[1] * shape[2]
        s = scale if scale is not None else 1.0 / np.sqrt(fan_in)
        t.append((name, rng.standard_normal(shape).astype(np.float32) * s))

    def b(name, n, scale=0.05):
        t.append((name, rng.standard_normal(n).astype(np.float32) * scale))

    def ln(prefix, n):
        t.append((prefix + ".weight", (1 + 0.1 * rng.standard_normal(n)).astype(np.float32)))
        b(prefix + ".bias", n)

    def attn(prefix, n):
        for part in ("query", "key", "value", "out"):
            w(f"{prefix}.{part}.weight", n, n)
            if part != "key":
                b(f"{prefix}.{part}.bias", n)

    def mlp(prefix, n):
        w(prefix + ".mlp.0.weight", 4 * n, n)
        b(prefix + ".mlp.0.bias", 4 * n)
        w(prefix + ".mlp.2.weight", n, 4 * n)
        b(prefix + ".mlp.2.bias", n)

    w("encoder.conv1.weight", na, nm, 3)
    t.append(("encoder.conv1.bias", (rng.standard_normal((na, 1)) * 0.05).astype(np.float32)))
    w("encoder.conv2.weight", na, na, 3)
    t.append(("encoder.conv2.bias", (rng.standard_normal((na, 1)) * 0.05).astype(np.float32)))
    t.append(("encoder.positional_embedding", sinusoids(hp["n_audio_ctx"], na)))
    for i in range(la):
        p = f"encoder.blocks.{i}"
        ln(p + ".attn_ln", na)
        attn(p + ".attn", na)
        ln(p + ".mlp_ln", na)
        mlp(p, na)
    ln("encoder.ln_post", na)
    # A sharper embedding than the usual initialisation keeps the greedy choices well apart.
    w("decoder.token_embedding.weight", nv, nt, scale=0.6)
    t.append(("decoder.positional_embedding", (rng.standard_normal((hp["n_text_ctx"], nt)) * POS_SCALE).astype(np.float32)))
    for i in range(lt):
        p = f"decoder.blocks.{i}"
        ln(p + ".attn_ln", nt)
        attn(p + ".attn", nt)
        ln(p + ".cross_attn_ln", nt)
        attn(p + ".cross_attn", nt)
        ln(p + ".mlp_ln", nt)
        mlp(p, nt)
    ln("decoder.ln", nt)
    return t


def write_model(path, kind, mels, shape, multilingual, seed):
    rng = np.random.default_rng(seed)
    na, ha, la, nt, ht, lt = SHAPES[shape]
    words = train_vocab(60, odd=multilingual)
    if shape != "test":
        # Full-size shapes get the published vocabulary's size, so the logits cost what they really cost.
        full = 50257 if multilingual else 50256
        words += [b"\xfftok%d" % i for i in range(full - len(words))]
    n_langs = 99
    hp = dict(n_vocab=len(words) + n_langs + 1509, n_audio_ctx=1500, n_audio_state=na, n_audio_head=ha,
              n_audio_layer=la, n_text_ctx=448, n_text_state=nt, n_text_head=ht, n_text_layer=lt, n_mels=mels,
              ftype=FTYPES[kind] + (1000 * 2 if kind != "f16" else 0))
    qtype = KINDS[kind]
    with open(path, "wb") as f:
        f.write(struct.pack("<I", 0x67676D6C))
        for key in ("n_vocab", "n_audio_ctx", "n_audio_state", "n_audio_head", "n_audio_layer", "n_text_ctx",
                    "n_text_state", "n_text_head", "n_text_layer", "n_mels", "ftype"):
            f.write(struct.pack("<i", hp[key]))
        filters = mel_filters(mels)
        f.write(struct.pack("<ii", mels, N_FFT // 2 + 1))
        f.write(filters.astype("<f4").tobytes())
        f.write(struct.pack("<i", len(words)))
        for wd in words:
            f.write(struct.pack("<i", len(wd)))
            f.write(wd)
        for name, data in tensor_list(hp, rng, len(words)):
            f32_only = data.ndim < 2 or name in (
                "encoder.conv1.bias", "encoder.conv2.bias", "encoder.positional_embedding",
                "decoder.positional_embedding")
            if f32_only:
                ttype, raw = F32, data.astype("<f4").tobytes()
            elif data.ndim == 2 and qtype != F16:
                ttype, raw = qtype, quantize(data, qtype)
            else:
                ttype, raw = F16, data.astype("<f2").tobytes()
            nb = name.encode()
            f.write(struct.pack("<iii", data.ndim, len(nb), ttype))
            for d in reversed(data.shape):
                f.write(struct.pack("<i", d))
            f.write(nb)
            f.write(raw)


# ---------------------------------------------------------------- reading it back

def dequantize(raw, ttype, shape):
    count = int(np.prod(shape))
    if ttype == F32:
        return np.frombuffer(raw, dtype="<f4", count=count).astype(np.float64).reshape(shape)
    if ttype == F16:
        return np.frombuffer(raw, dtype="<f2", count=count).astype(np.float64).reshape(shape)
    nb = count // 32
    blk = np.frombuffer(raw, dtype=np.uint8, count=nb * BLOCK_BYTES[ttype]).reshape(nb, BLOCK_BYTES[ttype])
    d = blk[:, :2].copy().view("<f2").astype(np.float64)[:, 0]
    if ttype == Q8_0:
        q = blk[:, 2:].copy().view(np.int8).astype(np.float64)
        return (q * d[:, None]).reshape(shape)
    lo = 2
    m = None
    if ttype == Q5_1:
        m = blk[:, 2:4].copy().view("<f2").astype(np.float64)[:, 0]
        lo = 4
    high = np.zeros((nb, 32), dtype=np.int64)
    if ttype in (Q5_0, Q5_1):
        qh = blk[:, lo:lo + 4].copy().view("<u4")[:, 0].astype(np.int64)
        high = ((qh[:, None] >> np.arange(32)[None, :]) & 1) << 4
        lo += 4
    qs = blk[:, lo:lo + 16].astype(np.int64)
    q = np.concatenate([qs & 15, qs >> 4], axis=1) | high
    if ttype == Q4_0:
        vals = (q - 8) * d[:, None]
    elif ttype == Q5_0:
        vals = (q - 16) * d[:, None]
    else:
        vals = q * d[:, None] + m[:, None]
    return vals.reshape(shape)


def read_model(path):
    data = open(path, "rb").read()
    pos = 0

    def ints(n):
        nonlocal pos
        v = struct.unpack_from(f"<{n}i", data, pos)
        pos += 4 * n
        return v

    (magic,) = struct.unpack_from("<I", data, 0)
    pos = 4
    assert magic == 0x67676D6C
    keys = ("n_vocab", "n_audio_ctx", "n_audio_state", "n_audio_head", "n_audio_layer", "n_text_ctx",
            "n_text_state", "n_text_head", "n_text_layer", "n_mels", "ftype")
    hp = dict(zip(keys, ints(11)))
    n_mel, n_fft = ints(2)
    filters = np.frombuffer(data, dtype="<f4", count=n_mel * n_fft, offset=pos).astype(np.float64).reshape(n_mel, n_fft)
    pos += 4 * n_mel * n_fft
    (n_words,) = ints(1)
    words = []
    for _ in range(n_words):
        (ln,) = ints(1)
        words.append(data[pos:pos + ln])
        pos += ln
    tensors = {}
    while pos < len(data):
        n_dims, name_len, ttype = ints(3)
        ne = ints(n_dims)
        name = data[pos:pos + name_len].decode()
        pos += name_len
        shape = tuple(reversed(ne))
        count = int(np.prod(shape))
        size = count * 4 if ttype == F32 else count * 2 if ttype == F16 else count // 32 * BLOCK_BYTES[ttype]
        tensors[name] = dequantize(data[pos:pos + size], ttype, shape)
        pos += size
    return hp, filters, Vocab(words, hp["n_vocab"]), tensors


# ---------------------------------------------------------------- the published model

def log_mel(audio, filters):
    audio = np.concatenate([audio.astype(np.float64), np.zeros(N_SAMPLES)])
    padded = np.pad(audio, (N_FFT // 2, N_FFT // 2), mode="reflect")
    window = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(N_FFT) / N_FFT)  # periodic Hann
    n_frames = 1 + (len(padded) - N_FFT) // HOP
    idx = np.arange(N_FFT)[None, :] + HOP * np.arange(n_frames)[:, None]
    spec = np.fft.rfft(padded[idx] * window[None, :], axis=1)
    power = (np.abs(spec) ** 2)[:-1].T  # the last frame is dropped
    mel = filters @ power
    log_spec = np.log10(np.maximum(mel, 1e-10))
    log_spec = np.maximum(log_spec, log_spec.max() - 8.0)
    return (log_spec + 4.0) / 4.0


def gelu(x):
    # The exact form, 0.5 x (1 + erf(x / sqrt 2)).
    from math import erf
    flat = (x / np.sqrt(2)).ravel()
    e = np.fromiter((erf(v) for v in flat), dtype=np.float64, count=flat.size).reshape(x.shape)
    return 0.5 * x * (1 + e)


def layer_norm(x, w, b):
    mu = x.mean(axis=-1, keepdims=True)
    var = ((x - mu) ** 2).mean(axis=-1, keepdims=True)
    return (x - mu) / np.sqrt(var + 1e-5) * w + b


def conv1d(x, w, b, stride):
    # x [C, L], w [O, C, 3], padding 1.
    xp = np.pad(x, ((0, 0), (1, 1)))
    L = (x.shape[1] + 2 - 3) // stride + 1
    out = np.zeros((w.shape[0], L))
    for k in range(3):
        out += w[:, :, k] @ xp[:, k:k + stride * (L - 1) + 1:stride]
    return out + b.reshape(-1, 1)


def heads_attention(q, k, v, heads, causal):
    """softmax(q k^T) v per head, q and k each scaled by d^-1/4 as the published model does."""
    d = q.shape[1] // heads
    scale = d ** -0.25
    out = np.zeros_like(q)
    for h in range(heads):
        sl = slice(h * d, (h + 1) * d)
        s = (q[:, sl] * scale) @ (k[:, sl] * scale).T
        if causal:
            s = s + np.triu(np.full(s.shape, -np.inf), 1)
        s = np.exp(s - s.max(axis=1, keepdims=True))
        s /= s.sum(axis=1, keepdims=True)
        out[:, sl] = s @ v[:, sl]
    return out


def attention(T, prefix, x, xa, heads, causal):
    q = x @ T[prefix + ".query.weight"].T + T[prefix + ".query.bias"]
    k = xa @ T[prefix + ".key.weight"].T
    v = xa @ T[prefix + ".value.weight"].T + T[prefix + ".value.bias"]
    out = heads_attention(q, k, v, heads, causal)
    return out @ T[prefix + ".out.weight"].T + T[prefix + ".out.bias"]


def mlp(T, prefix, x):
    h = gelu(x @ T[prefix + ".mlp.0.weight"].T + T[prefix + ".mlp.0.bias"])
    return h @ T[prefix + ".mlp.2.weight"].T + T[prefix + ".mlp.2.bias"]


def encode(hp, T, mel_window):
    x = gelu(conv1d(mel_window, T["encoder.conv1.weight"], T["encoder.conv1.bias"], 1))
    x = gelu(conv1d(x, T["encoder.conv2.weight"], T["encoder.conv2.bias"], 2)).T
    x = x + sinusoids(x.shape[0], x.shape[1]).astype(np.float64)
    for i in range(hp["n_audio_layer"]):
        p = f"encoder.blocks.{i}"
        h = layer_norm(x, T[p + ".attn_ln.weight"], T[p + ".attn_ln.bias"])
        x = x + attention(T, p + ".attn", h, h, hp["n_audio_head"], False)
        x = x + mlp(T, p, layer_norm(x, T[p + ".mlp_ln.weight"], T[p + ".mlp_ln.bias"]))
    return layer_norm(x, T["encoder.ln_post.weight"], T["encoder.ln_post.bias"])


class Decoder:
    """The decoder, fed one token after another; keys and values of earlier positions are kept."""

    def __init__(self, hp, T, xa):
        self.hp, self.T = hp, T
        self.cross = []
        for i in range(hp["n_text_layer"]):
            p = f"decoder.blocks.{i}.cross_attn"
            self.cross.append((xa @ T[p + ".key.weight"].T, xa @ T[p + ".value.weight"].T + T[p + ".value.bias"]))
        self.keys = [[] for _ in range(hp["n_text_layer"])]
        self.values = [[] for _ in range(hp["n_text_layer"])]

    def attend(self, prefix, q, k, v):
        out = heads_attention(q[None, :], k, v, self.hp["n_text_head"], False)[0]
        return out @ self.T[prefix + ".out.weight"].T + self.T[prefix + ".out.bias"]

    def step(self, token):
        T = self.T
        E = T["decoder.token_embedding.weight"]
        pos = len(self.keys[0])
        x = E[token] + T["decoder.positional_embedding"][pos]
        for i in range(self.hp["n_text_layer"]):
            p = f"decoder.blocks.{i}"
            h = layer_norm(x, T[p + ".attn_ln.weight"], T[p + ".attn_ln.bias"])
            self.keys[i].append(h @ T[p + ".attn.key.weight"].T)
            self.values[i].append(h @ T[p + ".attn.value.weight"].T + T[p + ".attn.value.bias"])
            q = h @ T[p + ".attn.query.weight"].T + T[p + ".attn.query.bias"]
            x = x + self.attend(p + ".attn", q, np.array(self.keys[i]), np.array(self.values[i]))
            h = layer_norm(x, T[p + ".cross_attn_ln.weight"], T[p + ".cross_attn_ln.bias"])
            q = h @ T[p + ".cross_attn.query.weight"].T + T[p + ".cross_attn.query.bias"]
            x = x + self.attend(p + ".cross_attn", q, *self.cross[i])
            x = x + mlp(T, p, layer_norm(x, T[p + ".mlp_ln.weight"], T[p + ".mlp_ln.bias"]))
        x = layer_norm(x, T["decoder.ln.weight"], T["decoder.ln.bias"])
        return x @ E.T


def log_softmax(x):
    m = x.max()
    return x - m - np.log(np.exp(x - m).sum())


def greedy_window(hp, T, vocab, xa, prompt_ids, timestamps, suppress, sample_len=224):
    """One window at temperature 0: tokens, per-step logits, avg logprob, no-speech prob, first logprob."""
    prefix = []
    if prompt_ids:
        prefix = [vocab.prev] + prompt_ids[-(hp["n_text_ctx"] // 2 - 1):]
    sot_seq = [vocab.sot] + ([vocab.sot + 1, vocab.transcribe] if vocab.multilingual else [])
    if not timestamps:
        sot_seq.append(vocab.notimestamps)
    tokens = prefix + sot_seq
    sample_begin = len(tokens)
    sot_index = len(prefix)
    always = set(suppress) | {vocab.sot, vocab.prev, vocab.solm, vocab.nosp, vocab.translate, vocab.transcribe}
    space = vocab.encode(" ")
    sampled, steps, sum_lp, first_lp = [], [], 0.0, None
    dec = Decoder(hp, T, xa)
    for i, t in enumerate(tokens[:-1]):
        row = dec.step(t)
        if i == sot_index:
            no_speech = np.exp(log_softmax(row))[vocab.nosp]
    while len(sampled) < sample_len and len(tokens) < hp["n_text_ctx"]:
        row = dec.step(tokens[-1])
        if len(tokens) - 1 == sot_index:
            no_speech = np.exp(log_softmax(row))[vocab.nosp]
        logits = row.copy()
        steps.append(logits.copy())
        for s in always:
            logits[s] = -np.inf
        if not sampled:
            for s in space + [vocab.eot]:
                logits[s] = -np.inf
        if timestamps:
            tb = vocab.ts_begin
            logits[vocab.notimestamps] = -np.inf
            last_ts = len(sampled) >= 1 and sampled[-1] >= tb
            pen_ts = len(sampled) < 2 or sampled[-2] >= tb
            if last_ts:
                if pen_ts:
                    logits[tb:] = -np.inf
                else:
                    logits[: vocab.eot] = -np.inf
            ts = [t for t in sampled if t >= tb]
            if ts:
                last = ts[-1] if (last_ts and not pen_ts) else ts[-1] + 1
                logits[tb:last] = -np.inf
            if not sampled:
                logits[:tb] = -np.inf
            lp = log_softmax(logits)
            ts_lp = np.logaddexp.reduce(lp[tb:])
            if ts_lp > lp[:tb].max():
                logits[:tb] = -np.inf
        else:
            logits[vocab.ts_begin:] = -np.inf
        lp = log_softmax(logits)
        nxt = int(np.argmax(logits))
        sum_lp += lp[nxt]
        if first_lp is None:
            first_lp = lp[nxt]
        tokens.append(nxt)
        if nxt == vocab.eot:
            break
        sampled.append(nxt)
    avg = sum_lp / (len(sampled) + 1)
    text = vocab.text_bytes(sampled)
    ratio = len(text) / len(zlib.compress(text)) if text else 0.0
    return dict(prefix=tokens[:sample_begin], sampled=sampled, steps=steps, avg_logprob=avg, no_speech=no_speech,
                first_logprob=first_lp, compression=ratio)


def transcribe(hp, T, vocab, mel, prompt_ids, timestamps, suppress):
    content = mel.shape[1] - N_FRAMES
    seek, segments, windows = 0, [], []
    while seek < content:
        size = min(N_FRAMES, content - seek)
        window = mel[:, seek:seek + size]
        window = np.pad(window, ((0, 0), (0, N_FRAMES - size)))
        xa = encode(hp, T, window)
        r = greedy_window(hp, T, vocab, xa, prompt_ids, timestamps, suppress)
        windows.append((seek, r))
        offset = seek * HOP / SAMPLE_RATE
        toks = r["sampled"]
        start_seek = seek
        if r["no_speech"] > 0.6 and r["avg_logprob"] <= -1.0:
            seek += size
            continue
        tb = vocab.ts_begin
        is_ts = [t >= tb for t in toks]
        if timestamps:
            single_end = is_ts[-2:] == [False, True]
            consecutive = [i + 1 for i in range(len(toks) - 1) if is_ts[i] and is_ts[i + 1]]
        else:
            single_end, consecutive = False, []
        if consecutive:
            slices = consecutive + ([len(toks)] if single_end else [])
            last = 0
            for cur in slices:
                st = toks[last:cur]
                segments.append((offset + (st[0] - tb) * TIME_PRECISION, offset + (st[-1] - tb) * TIME_PRECISION,
                                 vocab.text_bytes(st), r))
                last = cur
            if single_end:
                seek += size
            else:
                seek += (toks[last - 1] - tb) * 2
        else:
            duration = size * HOP / SAMPLE_RATE
            ts = [t for t in toks if t >= tb] if timestamps else []
            if ts and ts[-1] != tb:
                duration = (ts[-1] - tb) * TIME_PRECISION
            segments.append((offset, offset + duration, vocab.text_bytes(toks), r))
            seek += size
        if seek <= start_seek:  # a window whose last timestamp is zero would never move on
            seek = start_seek + size
    return segments, windows


# ---------------------------------------------------------------- commands

def make_audio(seconds, seed):
    rng = np.random.default_rng(seed)
    n = int(seconds * SAMPLE_RATE)
    t = np.arange(n) / SAMPLE_RATE
    env = 0.5 + 0.5 * np.sin(2 * np.pi * 0.7 * t)
    x = 0.3 * env * np.sin(2 * np.pi * (220 + 80 * np.sin(2 * np.pi * 0.3 * t)) * t)
    x += 0.1 * np.sin(2 * np.pi * 1250 * t) + 0.02 * rng.standard_normal(n)
    x[: n // 20] *= 0.01  # a quiet lead-in
    return x.astype(np.float32)


def write_f32(path, arr):
    np.asarray(arr, dtype="<f4").tofile(path)


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="cmd", required=True)
    m = sub.add_parser("model")
    m.add_argument("out")
    m.add_argument("--kind", default="f16", choices=sorted(KINDS))
    m.add_argument("--mels", type=int, default=80)
    m.add_argument("--shape", default="test", choices=sorted(SHAPES))
    m.add_argument("--multilingual", action="store_true")
    m.add_argument("--seed", type=int, default=1)
    a = sub.add_parser("audio")
    a.add_argument("out")
    a.add_argument("--seconds", type=float, required=True)
    a.add_argument("--seed", type=int, default=7)
    r = sub.add_parser("reference")
    r.add_argument("model")
    r.add_argument("audio")
    r.add_argument("outdir")
    r.add_argument("--prompt", default="")
    r.add_argument("--no-timestamps", action="store_true")
    r.add_argument("--suppress", default="")
    r.add_argument("--encoder-only", action="store_true")
    e = sub.add_parser("encode")
    e.add_argument("model")
    e.add_argument("texts", nargs="+", help="hex of UTF-8 texts")
    args = ap.parse_args()

    if args.cmd == "model":
        write_model(args.out, args.kind, args.mels, args.shape, args.multilingual, args.seed)
        return
    if args.cmd == "audio":
        write_f32(args.out, make_audio(args.seconds, args.seed))
        return

    hp, filters, vocab, T = read_model(args.model)
    if args.cmd == "encode":
        for text in args.texts:
            print(" ".join(map(str, vocab.encode(bytes.fromhex(text).decode("utf-8")))))
        return
    audio = np.fromfile(args.audio, dtype="<f4")
    os.makedirs(args.outdir, exist_ok=True)
    mel = log_mel(audio, filters)
    write_f32(os.path.join(args.outdir, "mel.f32"), mel)
    window = np.pad(mel[:, :N_FRAMES], ((0, 0), (0, max(0, N_FRAMES - mel.shape[1]))))
    xa = encode(hp, T, window)
    write_f32(os.path.join(args.outdir, "encoder.f32"), xa)
    if args.encoder_only:
        return
    prompt_ids = vocab.encode(" " + args.prompt.strip()) if args.prompt.strip() else []
    suppress = [int(s) for s in args.suppress.split(",") if s]
    first = greedy_window(hp, T, vocab, xa, prompt_ids, not args.no_timestamps, suppress)
    write_f32(os.path.join(args.outdir, "steps.f32"), np.array(first["steps"]))
    with open(os.path.join(args.outdir, "window.txt"), "w") as f:
        f.write("prefix " + " ".join(map(str, first["prefix"])) + "\n")
        f.write("sampled " + " ".join(map(str, first["sampled"])) + "\n")
        f.write(f"avg_logprob {first['avg_logprob']:.9g}\nno_speech {first['no_speech']:.9g}\n")
        f.write(f"first_logprob {first['first_logprob']:.9g}\ncompression {first['compression']:.9g}\n")
        margins = []
        for logits in first["steps"]:
            top = np.sort(logits)[-2:]
            margins.append(top[1] - top[0])
        f.write(f"min_margin {min(margins):.9g}\n")
    segments, windows = transcribe(hp, T, vocab, mel, prompt_ids, not args.no_timestamps, suppress)
    with open(os.path.join(args.outdir, "segments.txt"), "w") as f:
        for start, end, text, res in segments:
            f.write(f"{start:.2f} {end:.2f} {res['avg_logprob']:.6f} {res['no_speech']:.6f} {text.hex()}\n")
    with open(os.path.join(args.outdir, "windows.txt"), "w") as f:
        for seek, res in windows:
            f.write(f"{seek} " + " ".join(map(str, res["sampled"])) + "\n")


if __name__ == "__main__":
    sys.exit(main())
