"""`python3 -m tovarn`: the command line (see tovarn.cli)."""
import sys

from tovarn.cli import main

sys.exit(main())
