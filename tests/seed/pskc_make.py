"""Writes a PSKC seed delivery with python-pskc, as a token vendor would.

Usage: /usr/bin/python3 pskc_make.py FILE SPEC_JSON

SPEC_JSON:
  {"protection": "none" | "key" | "passphrase",
   "key": HEX,                       # protection "key": 16 or 32 bytes
   "passphrase": TEXT, "iterations": N, "prf": "hmac-sha1" | "hmac-sha256",
   "cipher": "aes128-cbc" | "aes256-cbc", "mac": "hmac-sha1" | "hmac-sha256",
   "sign": true,                     # rewritten by pskctool --sign (plain only)
   "tokens": [{"serial": S, "id": I, "secret": HEX, "step": 30, "digits": 6,
               "suite": "SHA1", "algorithm": URI, "user": UPN}, ...]}

With "sign", the plain document is handed to libpskc's pskctool, which
writes it anew with an XML signature (a throw-away key and certificate made
here): the file the station then reads is pskctool's.
"""

import binascii
import datetime
import json
import os
import subprocess
import sys
import tempfile

import pskc

TOTP = 'urn:ietf:params:xml:ns:keyprov:pskc:totp'


def signing_pair(folder):
    """A throw-away RSA key and self-signed certificate, as PEM files."""
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import rsa
    from cryptography.x509.oid import NameOID

    key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, 'seed vendor')])
    now = datetime.datetime.utcnow()
    cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name)
            .public_key(key.public_key()).serial_number(1)
            .not_valid_before(now - datetime.timedelta(days=1))
            .not_valid_after(now + datetime.timedelta(days=1))
            .sign(key, hashes.SHA256()))
    key_path = os.path.join(folder, 'key.pem')
    cert_path = os.path.join(folder, 'cert.pem')
    with open(key_path, 'wb') as out:
        out.write(key.private_bytes(serialization.Encoding.PEM,
                                    serialization.PrivateFormat.TraditionalOpenSSL,
                                    serialization.NoEncryption()))
    with open(cert_path, 'wb') as out:
        out.write(cert.public_bytes(serialization.Encoding.PEM))
    return key_path, cert_path


def main():
    path, delivery = sys.argv[1], json.loads(sys.argv[2])
    document = pskc.PSKC()
    for number, token in enumerate(delivery['tokens'], 1):
        key = document.add_key(
            id=token.get('id', str(number)),
            secret=binascii.unhexlify(token['secret']),
            algorithm=token.get('algorithm', TOTP),
            response_length=token.get('digits', 6),
            response_encoding='DECIMAL',
        )
        if token.get('serial'):
            key.serial = token['serial']
        if token.get('step') is not None:
            key.time_interval = token['step']
        if token.get('suite'):
            key.algorithm_suite = token['suite']
        if token.get('user'):
            key.key_userid = token['user']
    protection = delivery.get('protection', 'none')
    cipher = delivery.get('cipher', 'aes128-cbc')
    if protection == 'key':
        document.encryption.setup_preshared_key(
            key=binascii.unhexlify(delivery['key']), algorithm=cipher,
            key_name='Pre-shared-key')
    elif protection == 'passphrase':
        document.encryption.setup_pbkdf2(
            delivery['passphrase'], algorithm=cipher,
            iterations=delivery.get('iterations', 1000), prf=delivery.get('prf'))
    if protection != 'none':
        document.mac.setup(algorithm=delivery.get('mac', 'hmac-sha1'))
    if not delivery.get('sign'):
        document.write(path)
        return
    with tempfile.TemporaryDirectory() as folder:
        plain = os.path.join(folder, 'plain.xml')
        document.write(plain)
        key_path, cert_path = signing_pair(folder)
        with open(path, 'wb') as out:
            subprocess.run(['pskctool', '--sign', '--sign-key', key_path,
                            '--sign-crt', cert_path, plain], stdout=out, check=True)


if __name__ == '__main__':
    main()
