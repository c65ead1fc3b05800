"""A user key in the component's own form: the type name, then all its numbers."""

from cryptography.hazmat.primitives import serialization

import keys
from wire import mpint, string


def start(sandbox, algorithm):
    """Starts nothing: writes the "rsa" or "dsa" key and names it as `file`."""
    key = serialization.load_pem_private_key(keys.key("user", algorithm).read_bytes(), None).private_numbers()
    public = key.public_numbers
    if algorithm == "rsa":
        name, numbers = b"ssh-rsa", [public.n, public.e, key.d, key.p, key.q, key.dmp1, key.dmq1, key.iqmp]
    else:
        group = public.parameter_numbers
        name, numbers = b"ssh-dss", [group.p, group.q, group.g, public.y, key.x]
    path = sandbox.folder("key_blob") / algorithm
    path.write_bytes(string(name) + b"".join(map(mpint, numbers)))
    return {"file": path}
