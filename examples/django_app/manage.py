#!/usr/bin/env python3
"""A small Django site rendered by tovarn.

    PYTHONPATH=build/python python3 examples/django_app/manage.py runserver

(with Django installed; on a Debian system whose Django is the python3-django
package, add /usr/lib/python3/dist-packages to PYTHONPATH). Then open
http://127.0.0.1:8000/ and http://127.0.0.1:8000/export.csv. DEBUG is on, so
an edited template shows on the next request, and a template error shows
Django's debug page with the template's lines around it.
"""
import os
import sys

if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    os.environ.setdefault("DJANGO_SETTINGS_MODULE", "mysite.settings")
    from django.core.management import execute_from_command_line
    execute_from_command_line(sys.argv)
