"""The example site: its settings, views and app templates."""
