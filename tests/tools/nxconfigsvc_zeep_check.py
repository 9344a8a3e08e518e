#!/usr/bin/python3
"""A standard SOAP client (zeep) calls nxconfigsvc through its WSDL and gets the document.

Usage: nxconfigsvc_zeep_check.py PATH/TO/nxconfigsvc
Exits 77 (skipped) only when zeep cannot be imported.
"""
import os
import subprocess
import sys
import tempfile
import time

try:
    import requests
    import zeep
    from zeep.transports import Transport
except ImportError as error:
    print(f"skipped: {error}")
    sys.exit(77)

DOCUMENT = '<config version="3">a &amp; b &lt; c \u00e9</config>\n'


def start_service(program, folder):
    documents = os.path.join(folder, "docs")
    os.makedirs(documents)
    with open(os.path.join(documents, "12-10.5.xml"), "w", encoding="utf-8") as f:
        f.write(DOCUMENT)
    service = subprocess.Popen(
        [program, "--listen", "127.0.0.1:0", "--documents", documents, "--state", os.path.join(folder, "state")],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    ca, url = None, None
    deadline = time.monotonic() + 20
    while url is None and time.monotonic() < deadline:
        line = service.stdout.readline()
        if not line:
            break
        if line.startswith("nxconfigsvc: CA certificate: "):
            ca = line.split(": ", 2)[2].strip()
        if line.startswith("nxconfigsvc: listening on "):
            url = line.split("listening on ", 1)[1].strip()
    if url is None or ca is None:
        service.kill()
        raise SystemExit("nxconfigsvc did not start")
    return service, ca, url


def main():
    with tempfile.TemporaryDirectory() as folder:
        service, ca, url = start_service(sys.argv[1], folder)
        try:
            session = requests.Session()
            session.verify = ca
            session.trust_env = False  # loopback only, whatever proxy the environment names
            client = zeep.Client(url + "?WSDL", transport=Transport(session=session, timeout=20))
            document = client.service.ConfigCheckEx(iAffID=12, strZHQVersion="10.5")
            assert document == DOCUMENT, repr(document)
            missing = client.service.ConfigCheckEx(iAffID=99, strZHQVersion=None)
            assert missing is None, repr(missing)
        finally:
            service.terminate()
            service.wait(timeout=20)
    print("zeep got the document through the WSDL")


if __name__ == "__main__":
    main()
