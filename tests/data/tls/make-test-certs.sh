#!/usr/bin/env bash
# Makes the test certificate authority and a server certificate for 127.0.0.1 signed by it.
# The files are committed; run this again only to renew them. Test use only: the keys are public.
set -euo pipefail
cd "$(dirname "$0")"
days=36500
openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days "$days" \
    -keyout test-ca.key -out test-ca.pem -subj "/CN=Lanjie Test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
openssl req -newkey rsa:2048 -nodes -sha256 -keyout server.key -out server.csr -subj "/CN=127.0.0.1"
cat > server.ext <<'EXT'
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=IP:127.0.0.1,DNS:localhost
EXT
openssl x509 -req -in server.csr -CA test-ca.pem -CAkey test-ca.key -CAcreateserial -sha256 \
    -days "$days" -extfile server.ext -out server.pem
rm -f server.csr server.ext test-ca.srl
