"""site_folder.py PREFIX: prints the folder, relative to PREFIX, where this
Python looks for modules installed under PREFIX, by the install scheme of that prefix:
Debian's system scheme for /usr, its local scheme for /usr/local, the user
scheme for the user base (~/.local), the plain prefix scheme otherwise."""
import os
import site
import sys
import sysconfig

prefix = os.path.normpath(os.path.abspath(sys.argv[1]))
if prefix == "/usr":
    scheme, base = "deb_system", prefix
elif prefix == "/usr/local":
    scheme, base = "posix_local", "/usr"  # the scheme adds /local itself
elif prefix == os.path.normpath(site.getuserbase()):
    scheme, base = "posix_user", prefix
else:
    scheme, base = "posix_prefix", prefix
if scheme not in sysconfig.get_scheme_names():  # a Python that is not Debian's
    scheme, base = "posix_prefix", prefix
folder = sysconfig.get_path("platlib", scheme, vars={"base": base, "platbase": base,
                                                    "userbase": base})
print(os.path.relpath(folder, prefix), end="")
