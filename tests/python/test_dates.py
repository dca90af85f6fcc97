"""Dates checked against Python's own implementations.

The ISO built-ins and ISO parsing are compared with datetime.isoformat,
datetime.fromisoformat and zoneinfo; date patterns with strftime in the C
locale; all over instants drawn with fixed seeds from before 1970 to after
2038, and at every quarter hour around daylight-saving switches. Then the
month and weekday texts of English, Hungarian and German.
"""
import datetime
import random
import unittest
import zoneinfo

from rendering import render

UTC = datetime.timezone.utc

# Zones with daylight saving on both hemispheres, half-hour and 45-minute
# offsets, and a 30-minute daylight-saving shift (Lord Howe).
ZONES = ["UTC", "Europe/Budapest", "America/New_York", "Australia/Lord_Howe", "Asia/Kathmandu",
         "America/St_Johns", "Asia/Kolkata"]

# Each ISO built-in: zone ("arg" = the time_zone setting, or its argument),
# the isoformat timespec ("auto" = seconds, then milliseconds when not zero),
# and whether the offset is shown (None = for date-times only).
ISO_NAMES = {
    "iso": ("arg", "auto", None), "iso_nz": ("arg", "auto", False), "iso_fz": ("arg", "auto", True),
    "iso_ms": ("arg", "milliseconds", None), "iso_ms_nz": ("arg", "milliseconds", False),
    "iso_m": ("arg", "minutes", None), "iso_m_nz": ("arg", "minutes", False),
    "iso_h": ("arg", "hours", None), "iso_h_nz": ("arg", "hours", False),
    "iso_utc": ("utc", "auto", None), "iso_utc_nz": ("utc", "auto", False), "iso_utc_fz": ("utc", "auto", True),
    "iso_utc_ms": ("utc", "milliseconds", None), "iso_utc_ms_nz": ("utc", "milliseconds", False),
    "iso_utc_m": ("utc", "minutes", None), "iso_utc_m_nz": ("utc", "minutes", False),
    "iso_utc_h": ("utc", "hours", None), "iso_utc_h_nz": ("utc", "hours", False),
    "iso_local": ("local", "auto", None), "iso_local_nz": ("local", "auto", False),
    "iso_local_ms": ("local", "milliseconds", None), "iso_local_ms_nz": ("local", "milliseconds", False),
    "iso_local_m": ("local", "minutes", None), "iso_local_m_nz": ("local", "minutes", False),
    "iso_local_h": ("local", "hours", None), "iso_local_h_nz": ("local", "hours", False),
}

# Pattern letters and the strftime directives that mean the same in the C locale.
PATTERN = "yyyy-MM-dd HH:mm:ss|yy|EEE EEEE|MMM MMMM|hh a|Z|d.M.yyyy H:m:s"
STRFTIME = "%Y-%m-%d %H:%M:%S|%y|%a %A|%b %B|%I %p|%z|{d}.{m}.%Y {H}:{M}:{S}"


def render_lines(test, source, items, **settings):
    """The output lines of a template that writes one line per item of `items` (data "ds")."""
    lines = render(source, {"ds": items}, **settings).split("\n")
    test.assertEqual([""], lines[len(items):], "one line per item")
    return lines[:len(items)]


def random_instants(seed, count, first_year, last_year):
    """Aware UTC datetimes with millisecond precision (a third without milliseconds)."""
    rng = random.Random(seed)
    lo = datetime.datetime(first_year, 1, 1, tzinfo=UTC)
    span = int((datetime.datetime(last_year, 12, 31, tzinfo=UTC) - lo).total_seconds())
    out = []
    for _ in range(count):
        millis = rng.choice([0, rng.randrange(1000)])
        out.append(lo + datetime.timedelta(seconds=rng.randrange(span), milliseconds=millis))
    return out


def offset_text(offset):
    """'Z' or +hh:mm; the seconds of old local mean times are cut off."""
    if not offset:
        return "Z"
    seconds = int(offset.total_seconds())
    minutes = abs(seconds) // 60
    return "%s%02d:%02d" % ("-" if seconds < 0 else "+", minutes // 60, minutes % 60)


def iso_reference(local, timespec, show_offset):
    """isoformat of the wall time, the fraction cut to milliseconds, 'Z' for UTC."""
    naive = local.replace(tzinfo=None)
    if timespec == "auto":
        text = naive.isoformat(timespec="milliseconds")
        text = text.rstrip("0").rstrip(".") if text.endswith("0") else text
        if naive.microsecond // 1000 == 0:
            text = naive.isoformat(timespec="seconds")
    else:
        text = naive.isoformat(timespec=timespec)
    return text + offset_text(local.utcoffset()) if show_offset else text


def transitions(zone, year):
    """The UTC instants in `year` at which `zone` changes its offset."""
    z = zoneinfo.ZoneInfo(zone)
    t = datetime.datetime(year, 1, 1, tzinfo=UTC)
    found = []
    step = datetime.timedelta(hours=1)
    while t.year == year:
        if (t + step).astimezone(z).utcoffset() != t.astimezone(z).utcoffset():
            # Offsets change on the quarter hour at the latest.
            s = t
            while s.astimezone(z).utcoffset() == t.astimezone(z).utcoffset():
                s += datetime.timedelta(minutes=15)
            found.append(s)
        t += step
    return found


def around(instant):
    """Every quarter hour from two hours before `instant` to two hours after."""
    return [instant + datetime.timedelta(minutes=15 * k) for k in range(-8, 9)]


class IsoBuiltins(unittest.TestCase):
    def check_iso(self, zone, instants):
        # All 26 names, plus ?iso with a zone argument other than the setting.
        other = "America/New_York" if zone != "America/New_York" else "Europe/Budapest"
        names = list(ISO_NAMES)
        source = ("<#list ds as d>" + "|".join("${d?%s}" % n for n in names)
                  + "|${d?iso('%s')}|${d?iso_ms_nz('%s')}\n</#list>" % (other, other))
        lines = render_lines(self, source, instants, set_time_zone=zone)
        for instant, line in zip(instants, lines):
            got = line.split("|")
            for name, text in zip(names, got):
                where, timespec, show = ISO_NAMES[name]
                local = instant.astimezone(zoneinfo.ZoneInfo("UTC" if where == "utc" else zone))
                expected = iso_reference(local, timespec, True if show is None else show)
                self.assertEqual(expected, text, f"{name} of {instant} in {zone}")
            in_other = instant.astimezone(zoneinfo.ZoneInfo(other))
            self.assertEqual(iso_reference(in_other, "auto", True), got[-2], f"iso('{other}') of {instant}")
            self.assertEqual(iso_reference(in_other, "milliseconds", False), got[-1])

    def test_random_instants_in_every_zone(self):
        # Named zones from 1950 (before that several had offsets with seconds,
        # which ISO text of hours and minutes cannot show) to 2200.
        for seed, zone in enumerate(ZONES):
            with self.subTest(zone=zone):
                self.check_iso(zone, random_instants(seed, 150, 1950, 2200))

    def test_the_whole_range_of_years_in_utc(self):
        self.check_iso("UTC", random_instants(99, 200, 1, 9998))

    def test_around_daylight_saving_switches(self):
        for zone, year in [("Europe/Budapest", 1955), ("Europe/Budapest", 2024), ("Europe/Budapest", 2100),
                           ("America/New_York", 1968), ("America/New_York", 2024), ("America/New_York", 2050),
                           ("Australia/Lord_Howe", 2024)]:
            found = transitions(zone, year)
            self.assertEqual(2, len(found), (zone, year))
            with self.subTest(zone=zone, year=year):
                self.check_iso(zone, [t for switch in found for t in around(switch)])

    def test_dates_and_times(self):
        rng = random.Random(7)
        dates = [datetime.date(rng.randrange(1, 9999), rng.randrange(1, 13), rng.randrange(1, 29))
                 for _ in range(100)]
        out = render_lines(self, "<#list ds as d>${d?iso} ${d?iso_utc} ${d?iso_local_nz}\n</#list>", dates,
                           set_time_zone="America/New_York")
        for d, line in zip(dates, out):
            self.assertEqual(" ".join([d.isoformat()] * 3), line)

        times = [datetime.time(rng.randrange(24), rng.randrange(60), rng.randrange(60), rng.randrange(1000) * 1000)
                 for _ in range(100)]
        for zone in ["UTC", "Asia/Kathmandu"]:
            out = render_lines(self, "<#list ds as t>${t?iso} ${t?iso_fz} ${t?iso_ms} ${t?iso_m} ${t?iso_h}\n</#list>",
                               times, set_time_zone=zone)
            for t, line in zip(times, out):
                # A time is shown on 1970-01-01, with that day's offset.
                local = datetime.datetime.combine(datetime.date(1970, 1, 1), t, zoneinfo.ZoneInfo(zone))
                expected = [iso_reference(local, "auto", False).split("T")[1],
                            iso_reference(local, "auto", True).split("T")[1],
                            t.isoformat(timespec="milliseconds"), t.isoformat(timespec="minutes"),
                            t.isoformat(timespec="hours")]
                self.assertEqual(" ".join(expected), line, f"{t} in {zone}")


class IsoParsing(unittest.TestCase):
    def random_texts(self, seed, count):
        rng = random.Random(seed)
        texts = []
        for instant in random_instants(seed, count, 1950, 2200):
            text = instant.replace(tzinfo=None).isoformat(timespec=rng.choice(["minutes", "seconds", "milliseconds"]))
            suffix = rng.choice(["", "", "Z", "+05:30", "-03:00", "+0100", "-11"])
            texts.append(text + suffix)
        return texts

    def check_parsing(self, zone, texts):
        out = render_lines(self, "<#list ds as s>${s?datetime('iso')?iso_utc_ms}\n</#list>", texts,
                           set_time_zone=zone)
        for text, line in zip(texts, out):
            parsed = datetime.datetime.fromisoformat(text.replace("Z", "+00:00"))
            if parsed.tzinfo is None:
                # fold 0: a repeated wall time is the first one, a skipped
                # one is read with the offset before the switch.
                parsed = parsed.replace(tzinfo=zoneinfo.ZoneInfo(zone))
            expected = parsed.astimezone(UTC).replace(tzinfo=None).isoformat(timespec="milliseconds") + "Z"
            self.assertEqual(expected, line, f"{text} in {zone}")

    def test_random_texts(self):
        for seed, zone in enumerate(ZONES):
            with self.subTest(zone=zone):
                self.check_parsing(zone, self.random_texts(100 + seed, 150))

    def test_wall_times_around_daylight_saving_switches(self):
        # Wall times every quarter hour around each switch: skipped, repeated and ordinary ones.
        for zone, year in [("Europe/Budapest", 2024), ("America/New_York", 1968), ("America/New_York", 2100)]:
            texts = []
            for switch in transitions(zone, year):
                wall = switch.astimezone(zoneinfo.ZoneInfo(zone)).replace(tzinfo=None)
                texts += [(wall + datetime.timedelta(minutes=15 * k)).isoformat() for k in range(-12, 13)]
            with self.subTest(zone=zone, year=year):
                self.check_parsing(zone, texts)

    def test_dates_and_times(self):
        rng = random.Random(3)
        dates = [datetime.date(rng.randrange(1, 9999), rng.randrange(1, 13), rng.randrange(1, 29))
                 for _ in range(50)]
        texts = [d.isoformat() for d in dates]
        self.assertEqual(texts, render_lines(self, "<#list ds as s>${s?date('iso')?iso}\n</#list>", texts))
        times = [datetime.time(rng.randrange(24), rng.randrange(60), rng.randrange(60)) for _ in range(50)]
        texts = [t.isoformat() for t in times]
        self.assertEqual(texts, render_lines(self, "<#list ds as s>${s?time('iso')?iso}\n</#list>", texts,
                                             set_time_zone="Europe/Budapest"))


class PatternsAgainstStrftime(unittest.TestCase):
    def check_patterns(self, zone, instants):
        out = render_lines(self, "<#list ds as d>${d}\n</#list>", instants,
                           set_time_zone=zone, set_date_time_format=PATTERN)
        for instant, line in zip(instants, out):
            local = instant.astimezone(zoneinfo.ZoneInfo(zone))
            unpadded = STRFTIME.format(d=local.day, m=local.month, H=local.hour, M=local.minute, S=local.second)
            self.assertEqual(local.strftime(unpadded), line, f"{instant} in {zone}")

    def test_random_instants(self):
        # strftime pads %Y only from the year 1000 on.
        for seed, zone in enumerate(ZONES):
            with self.subTest(zone=zone):
                self.check_patterns(zone, random_instants(200 + seed, 150, 1950, 2200))
        self.check_patterns("UTC", random_instants(299, 150, 1000, 9998))

    def test_around_daylight_saving_switches(self):
        for zone, year in [("Europe/Budapest", 1957), ("Europe/Budapest", 2024), ("America/New_York", 2024),
                           ("America/New_York", 2060)]:
            with self.subTest(zone=zone, year=year):
                self.check_patterns(zone, [t for switch in transitions(zone, year) for t in around(switch)])


class LanguageTexts(unittest.TestCase):
    # One day of each month of 2024, and the week of Monday 2024-03-04.
    MONTHS = [datetime.date(2024, m, 1) for m in range(1, 13)]
    WEEK = [datetime.date(2024, 3, d) for d in range(4, 11)]

    def names(self, locale, pattern, days):
        return render("<#list ds as d>${d}<#sep>,</#list>", {"ds": days},
                      set_locale=locale, set_date_format=pattern).split(",")

    def test_english_and_hungarian_are_exact(self):
        tables = {
            "en_US": (["January", "February", "March", "April", "May", "June", "July", "August", "September",
                       "October", "November", "December"],
                      ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"],
                      ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"],
                      ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]),
            "hu_HU": (["január", "február", "március", "április", "május", "június", "július", "augusztus",
                       "szeptember", "október", "november", "december"],
                      ["jan.", "febr.", "márc.", "ápr.", "máj.", "jún.", "júl.", "aug.", "szept.", "okt.", "nov.",
                       "dec."],
                      ["hétfő", "kedd", "szerda", "csütörtök", "péntek", "szombat", "vasárnap"],
                      ["h", "k", "sze", "cs", "p", "szo", "v"]),
        }
        for locale, (months, months_short, weekdays, weekdays_short) in tables.items():
            with self.subTest(locale=locale):
                self.assertEqual(months, self.names(locale, "MMMM", self.MONTHS))
                self.assertEqual(months_short, self.names(locale, "MMM", self.MONTHS))
                self.assertEqual(weekdays, self.names(locale, "EEEE", self.WEEK))
                self.assertEqual(weekdays_short, self.names(locale, "EEE", self.WEEK))

    def test_german_names_and_round_trip(self):
        self.assertEqual(["Januar", "Februar", "März", "April", "Mai", "Juni", "Juli", "August", "September",
                          "Oktober", "November", "Dezember"], self.names("de_DE", "MMMM", self.MONTHS))
        self.assertEqual(["Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag", "Sonntag"],
                         self.names("de_DE", "EEEE", self.WEEK))
        # Every day of 2024 in every style reads back as itself.
        days = [datetime.date(2024, 1, 1) + datetime.timedelta(days=k) for k in range(366)]
        for style in ["short", "medium", "long", "full"]:
            out = render_lines(self, "<#list ds as d><#assign text>${d}</#assign>${d?iso}=${text?date?iso}\n</#list>",
                               days, set_locale="de_AT", set_date_format=style)
            for d, line in zip(days, out):
                self.assertEqual(f"{d.isoformat()}={d.isoformat()}", line, style)


class KeptPatterns(unittest.TestCase):
    """A scanned pattern is kept with its language's texts: more patterns and
    locales in turn than are kept, and a pattern that fails between them,
    must each format as they do alone in a fresh configuration."""

    DAY = datetime.datetime(2024, 3, 5, 14, 7, 9)
    PATTERNS = ["d. MMMM yyyy", "EEEE, d MMM yy", "h:mm a", "yyyy-MM-dd'T'HH:mm:ss", "MMMM", "'o''clock' H",
                "d. MMMM yyyy"]

    def test_alternating_patterns_and_locales(self):
        steps = [(p, loc) for loc in ["de_DE", "hu_HU", "en_US", "fr_FR", "de_DE"] for p in self.PATTERNS]
        source = "".join("<#setting locale='%s'>${d?string(\"%s\")};" % (loc, p) for p, loc in steps)
        source += "<#attempt>${d?string('d k')}<#recover>bad</#attempt>;${d?string('d. MMMM yyyy')}"
        alone = [render("${d?string(\"%s\")}" % p, {"d": self.DAY}, set_locale=loc, set_time_zone="UTC")
                 for p, loc in steps]
        expect = ";".join(alone) + ";bad;5. März 2024"
        for _ in range(2):  # the second run finds every pattern kept
            self.assertEqual(expect, render(source, {"d": self.DAY}, set_locale="de_DE", set_time_zone="UTC"))
        self.assertEqual(["5. März 2024", "5. március 2024", "5. mars 2024"],
                         [alone[0], alone[len(self.PATTERNS)], alone[3 * len(self.PATTERNS)]])


if __name__ == "__main__":
    unittest.main()
