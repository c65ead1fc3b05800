#!/bin/sh
# Stands in while packages are installed: starts no service.
exit 0
