"""Rendering one template for a test: the helper every test module shares.

    render("${x}", {"x": 1})                               -> "1"
    render("${x}", {"x": 1}, {"set_locale": "de_DE"})      settings by setter name
    render("${x}", {"x": 1}, set_locale="de_DE")           the same, as keywords
    outcome("${x}")                                         -> ("error", message)

A fresh TovConfiguration is made for each call unless `cfg` is given; the
source is put under `name` ("t.tvl") and processed with `data` ({} when None).
"""
import tovarn


def configure(settings=None, cfg=None):
    """`cfg` (a new TovConfiguration when None) with each {setter method name:
    argument} of `settings` applied in order; a list argument is spread over
    the setter's parameters."""
    cfg = tovarn.TovConfiguration() if cfg is None else cfg
    for method, arg in (settings or {}).items():
        getattr(cfg, method)(*(arg if isinstance(arg, list) else [arg]))
    return cfg


def render(source, data=None, settings=None, *, cfg=None, name="t.tvl", **setters):
    """The output of `source`; a TovarnError passes to the caller. Settings
    come from `settings` and then from `setters` (keywords such as
    set_time_zone="UTC")."""
    cfg = configure({**(settings or {}), **setters}, cfg)
    cfg.put_template(name, source)
    return cfg.get_template(name).process({} if data is None else data)


def outcome(source, data=None, settings=None, **kw):
    """("ok", output) or ("error", the TovarnError's message) of render()."""
    try:
        return "ok", render(source, data, settings, **kw)
    except tovarn.TovarnError as e:
        return "error", str(e)
