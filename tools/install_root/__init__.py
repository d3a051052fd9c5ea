"""Builds TALVEK POS install roots: the package folder `_internal`, its compiled-in
manifest and the launcher built for it."""
