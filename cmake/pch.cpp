// The unit that compiles the shared precompiled header; every other target reuses what it produces.
