// Placeholder until the encoders exist.
