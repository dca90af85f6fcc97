"""The example site's pages."""
from django.urls import path

from . import views

urlpatterns = [
    path("", views.index),
    path("export.csv", views.export),
]
