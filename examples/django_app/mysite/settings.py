"""Settings of the example site: tovarn is its template engine."""
from pathlib import Path

BASE_DIR = Path(__file__).resolve().parent.parent

DEBUG = True
SECRET_KEY = "example only"
ALLOWED_HOSTS = ["127.0.0.1", "localhost", "testserver"]
ROOT_URLCONF = "mysite.urls"
INSTALLED_APPS = ["mysite"]  # an app, so APP_DIRS finds mysite/templates/
MIDDLEWARE = ["django.middleware.csrf.CsrfViewMiddleware"]
DATABASES = {}

TEMPLATES = [{
    "BACKEND": "tovarn.django.Tovarn",
    "NAME": "tovarn",  # Django's own engine is called "django" by default
    "DIRS": [BASE_DIR / "templates"],
    "APP_DIRS": True,
    "OPTIONS": {
        "context_processors": ["mysite.views.site"],
        "locale": "en_US",
        "date_format": "yyyy-MM-dd",
    },
}]
