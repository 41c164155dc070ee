"""The one way the tests start Debian's chromium: headless, with no GPU, no
network of its own (no QUIC, background fetches, component updates or sync),
a fresh profile, and without its sandbox only when run as root, where
chromium refuses to start with it."""
import os


def chromium_command(profile, *arguments):
    """The command line that opens chromium with the profile folder `profile`, then `arguments`."""
    command = ["chromium", "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               f"--user-data-dir={profile}"]
    if os.geteuid() == 0:
        command.insert(1, "--no-sandbox")
    return command + list(arguments)
