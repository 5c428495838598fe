#!/usr/bin/env python3
"""Independent implementation of the encrypted backup envelope, for interoperability tests.

  envelope_interop.py seal PASSPHRASE PLAINTEXT_FILE ENVELOPE_FILE
  envelope_interop.py open PASSPHRASE ENVELOPE_FILE PLAINTEXT_FILE
"""
import base64
import hashlib
import json
import os
import sys

from cryptography.hazmat.primitives.ciphers.aead import AESGCM


def derive(passphrase: bytes, salt: bytes) -> bytes:
    digest = hashlib.sha256(passphrase + salt).digest()
    for _ in range(19999):
        digest = hashlib.sha256(digest + passphrase + salt).digest()
    return digest


def seal(passphrase: bytes, plaintext: bytes) -> str:
    salt = os.urandom(16)
    nonce = os.urandom(12)
    ciphertext = AESGCM(derive(passphrase, salt)).encrypt(nonce, plaintext, None)
    envelope = {
        "format": "quintaris-encrypted-backup",
        "format_version": 1,
        "salt": base64.b64encode(salt).decode(),
        "nonce": base64.b64encode(nonce).decode(),
        "ciphertext": base64.b64encode(ciphertext).decode(),
    }
    return json.dumps(envelope, indent=2)


def open_envelope(passphrase: bytes, text: str) -> bytes:
    envelope = json.loads(text)
    salt = base64.b64decode(envelope["salt"], validate=True)
    nonce = base64.b64decode(envelope["nonce"], validate=True)
    ciphertext = base64.b64decode(envelope["ciphertext"], validate=True)
    return AESGCM(derive(passphrase, salt)).decrypt(nonce, ciphertext, None)


def main() -> int:
    mode, passphrase, source, target = sys.argv[1:5]
    with open(source, "rb") as f:
        data = f.read()
    if mode == "seal":
        out = seal(passphrase.encode(), data).encode()
    else:
        out = open_envelope(passphrase.encode(), data.decode())
    with open(target, "wb") as f:
        f.write(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
