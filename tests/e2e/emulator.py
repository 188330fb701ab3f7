"""How the end-to-end scripts start a built program: as it is, or, for a
program built for another machine, through the emulator that the build names
in UNZUB_EMULATOR (its words separated by ";", as CMake lists them), such as
"qemu-s390x-static;-L;/usr/s390x-linux-gnu"."""
import os


def prefix():
    """The emulator's command words; empty for a native build."""
    return [w for w in os.environ.get("UNZUB_EMULATOR", "").split(";") if w]


def command(program):
    """The command words that run `program`."""
    return prefix() + [program]
