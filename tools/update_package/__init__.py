"""tools/make-update-package: update archives built from install roots."""
