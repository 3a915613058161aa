// Keeps the host library non-empty before its pieces exist.
