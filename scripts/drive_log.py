"""A drive as the head unit hears it: the vehicle buses as a candump -L log
(can0 = high-speed bus 1 "VDB", can1 = high-speed bus 2 "FMS", can2 = the
low-speed bus "Quorl") and the GPS receiver as NMEA (GGA, RMC and GSA once a
second).

Every frame is built from a signal table (the shipped
config/TQV_Pelmaris/InputDataConfig.xml): each signal's message identifier,
bus, start bit, length, factor and offset are taken from its row by name, so
the frames always agree with the table. What the drive does is its writer's:
scripts/make-demo-drive writes the demo drive, missions/tests/make-test-drive
the program tests' drives. Deterministic: no clock, no randomness.
"""

import math
import os
import re
import time
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SIGNAL_TABLE = os.path.join(ROOT, "config", "TQV_Pelmaris", "InputDataConfig.xml")
TAU_CONFIG = os.path.join(ROOT, "config", "TQV_Pelmaris", "TauConfig.xml")
ENGINE_MAP = os.path.join(ROOT, "config", "TQV_Pelmaris", "PQMConfig.xml")
DIESEL_DENSITY = 835.0  # g/l

INTERFACES = {1: "can0", 2: "can1", 3: "can2"}  # busType -> candump interface
BUS_TYPES = {"VDB": 1, "FMS": 2, "Quorl": 3}

# J1939 broadcast announce (TP.CM) and data transfer (TP.DT) of a source.
TP_CM = 0x1CECFF00
TP_DT = 0x1CEBFF00
BAM_CONTROL = 32


class Drive:
    """What a writer tells about its drive. `values` gives, by signal name,
    what the signal carries at t (seconds from the log's start); `schedule`
    gives, by the name of a signal it carries, when each message is on the
    bus: (first send, last send bound, period). The GPS track runs once a
    second from 0 to `duration_s + track_tail_s` along `distance_m`,
    `speed_kmh` and `altitude_m` from `start` (latitude, longitude) on a
    straight road of course `course_deg`. The driver identification, padded
    with blanks to its message, is broadcast at `driver_id_at_s`."""

    def __init__(self, start_epoch, duration_s, values, schedule, speed_kmh, distance_m, altitude_m, start,
                 course_deg, driver_id, driver_id_at_s, driver_id_bytes, track_tail_s):
        self.start_epoch = start_epoch
        self.duration_s = duration_s
        self.values = values
        self.schedule = schedule
        self.speed_kmh = speed_kmh
        self.distance_m = distance_m
        self.altitude_m = altitude_m
        self.driver_id = driver_id + b" " * (driver_id_bytes - len(driver_id))
        self.driver_id_at_s = driver_id_at_s
        self.track_tail_s = track_tail_s
        self.start = start
        self.course_deg = course_deg

    def bus_time(self, t):
        return bus_time(self.start_epoch, t)


def bus_time(start_epoch, t):
    """(year, month, day, hour, minute, second) of the bus at t, whole seconds."""
    st = time.gmtime(start_epoch + int(math.floor(t)))
    return st.tm_year, st.tm_mon, st.tm_mday, st.tm_hour, st.tm_min, st.tm_sec


# How often a truck sends each message (s), by the name of a signal it carries.
PERIODS = {
    "KeyOnOff": 0.1,
    "VehicleSpeed": 0.1,
    "EngineSpeed": 0.1,
    "AccelPedalPos": 0.1,
    "DriverStatus": 1.0,
    "TD::seconds": 1.0,
    "Odometer": 1.0,
    "Fuel": 1.0,
    "CabTemperature": 1.0,
    "CurrentGear": 0.1,
    "SteeringWheelAngle": 0.1,
    "FuelRate": 0.1,
    "FrictionTorque": 0.25,
    "RetarderTorqueDriveline": 0.1,
    "RetarderTorqueEngine": 0.1,
    "EngineBrakeStages": 0.1,
    "CombinationWeight": 1.0,
    "WheelSpeedFrontLeft": 0.1,
    "AmbientTemperature": 1.0,
}


def truck_schedule(duration_s, others_from_s, others_until_s, starts):
    """When each message of a truck is on the bus: (first send, last send
    bound, period) by the name of a signal it carries. The ignition is sent
    from the log's start to its end, every other message from its own start
    in `starts` (else others_from_s) until others_until_s."""
    schedule = {}
    for name, period in PERIODS.items():
        if name == "KeyOnOff":
            schedule[name] = (0.0, duration_s, period)
        else:
            schedule[name] = (starts.get(name, others_from_s), others_until_s, period)
    return schedule


def clock_values(bus_time):
    """What the bus date and time signals carry, from (year, month, day,
    hour, minute, second) = bus_time(t)."""
    return {
        "TD::seconds": lambda t: bus_time(t)[5],
        "TD::minutes": lambda t: bus_time(t)[4],
        "TD::hours": lambda t: bus_time(t)[3],
        "TD::day": lambda t: bus_time(t)[2],
        "TD::month": lambda t: bus_time(t)[1],
        "TD::year": lambda t: bus_time(t)[0],
    }


def load_ratios(path=TAU_CONFIG):
    """Engine revolutions per minute per km/h of each gear, from the gear
    ratios (rad/m) of the tau configuration."""
    root = ET.parse(path).getroot()
    for prm in root.iter("prm"):
        if prm.get("id") == "9001":
            ratios = [float(x) for x in prm.text.split(";") if x.strip()]
            return [r / 3.6 * 60.0 / (2.0 * math.pi) for r in ratios]
    raise ValueError("%s: no gearbox ratios" % path)


def on_line(points, x):
    """Linear through (x, y) points sorted by x, extended beyond the ends."""
    i = 1
    while i < len(points) - 1 and points[i][0] < x:
        i += 1
    (x0, y0), (x1, y1) = points[i - 1], points[i]
    return y0 + (y1 - y0) * (x - x0) / (x1 - x0)


def table_rows(text, width):
    """The rows of an engine-map table's text ("a,b,c;a,b,c;...")."""
    rows = []
    for row in text.split(";"):
        numbers = [float(x) for x in row.split(",") if x.strip()]
        if len(numbers) == width:
            rows.append(numbers)
    return rows


class Engine:
    """The shipped engine: its full-load curve (table 9017) and its fuel
    flow by the consumption map (table 9016, specific consumption in
    mg/kWh at points of engine speed and torque)."""

    def __init__(self, path=ENGINE_MAP):
        with open(path) as f:
            tables = dict(re.findall(r'<table [^>]*id="(\d+)"[^>]*>([^<]*)</table>', f.read()))
        flows = {}
        for rpm, torque, consumption in table_rows(tables["9016"], 3):
            flows.setdefault(rpm, []).append((torque, consumption * 0.001 * kilowatts(rpm, torque)))
        self.flows = {rpm: sorted(points) for rpm, points in flows.items()}
        self.curve = sorted(tuple(row) for row in table_rows(tables["9017"], 2))
        # The torque the engine's percentages are of, as the driving-style
        # library reads them: the largest of the full-load curve.
        self.reference_torque = max(torque for _, torque in self.curve)

    def full_load(self, rpm):
        rpm = min(max(rpm, self.curve[0][0]), self.curve[-1][0])
        return max(0.0, on_line(self.curve, rpm))

    def fuel_rate(self, rpm, torque):
        """Litres per hour at the torque (N m) the engine gives: the map's
        flows at its two engine speeds around rpm, between them; nothing
        while the engine is dragged."""
        if torque <= 0.0:
            return 0.0
        speeds = sorted(self.flows)
        rpm = min(max(rpm, speeds[0]), speeds[-1])
        upper = next(s for s in speeds if s >= rpm)
        lower = max(s for s in speeds if s <= rpm)
        flow = on_line(self.flows[lower], torque)
        if upper != lower:
            flow += (on_line(self.flows[upper], torque) - flow) * (rpm - lower) / (upper - lower)
        return max(flow, 0.0) / DIESEL_DENSITY


def kilowatts(rpm, torque):
    return torque * rpm * 2.0 * math.pi / 60.0 / 1000.0


class Signal:
    def __init__(self, row):
        self.name = row.get("idd")
        self.msgid = int(row.get("msgid"), 16)
        self.bus = BUS_TYPES[row.get("busType")]
        self.start = int(row.get("startbit"))
        self.length = int(row.get("length"))
        self.msg_length = int(row.get("msgLength"))
        self.factor = float(row.get("factor"))
        self.offset = float(row.get("offset"))

    def raw(self, value):
        raw = int(round((value - self.offset) / self.factor))
        if raw < 0 or raw >= (1 << self.length):
            raise ValueError("%s: %r does not fit its %d bits" % (self.name, value, self.length))
        return raw


def load_table(path=SIGNAL_TABLE):
    root = ET.parse(path).getroot()
    groups = list(root)
    signals = {s.get("idd"): Signal(s) for s in groups[0]}
    messages = {m.get("idd"): m for m in groups[1]}
    return signals, messages


def place(data, signal, raw):
    """Writes the raw field least significant bit first at its start bit."""
    for bit in range(signal.length):
        position = signal.start + bit
        byte, shift = divmod(position, 8)
        if raw >> bit & 1:
            data[byte] |= 1 << shift
        else:
            data[byte] &= ~(1 << shift) & 0xFF


def frame_id(msgid, bus):
    return "%03X" % msgid if bus == 3 and msgid <= 0x7FF else "%08X" % msgid


def stamp(drive, t):
    us = int(round(t * 1_000_000))
    return "(%d.%06d)" % (drive.start_epoch + us // 1_000_000, us % 1_000_000)


def ticks(first, until, period):
    n = 0
    while True:
        t = round(first + n * period, 6)
        if t >= until:
            return
        yield t
        n += 1


def can_frames(drive, signals, messages):
    """(t, iface, id text, data bytes, intents, id of the record the intents
    describe) of every frame, in time order."""
    frames = []
    by_message = {}
    for s in signals.values():
        by_message.setdefault((s.msgid, s.bus), []).append(s)
    for key_signal, (first, until, period) in drive.schedule.items():
        s0 = signals[key_signal]
        members = by_message[(s0.msgid, s0.bus)]
        for t in ticks(first, until, period):
            data = bytearray([0xFF] * s0.msg_length)
            intents = []
            for s in members:
                value = drive.values[s.name](t)
                place(data, s, s.raw(value))
                intents.append((s.name, value))
            ident = frame_id(s0.msgid, s0.bus)
            frames.append((t, INTERFACES[s0.bus], ident, bytes(data), intents, ident))
    frames += driver_id_frames(drive, messages)
    frames.sort(key=lambda f: (f[0], f[1], f[2]))
    return frames


def driver_id_frames(drive, messages):
    """The driver identification as one J1939 broadcast (BAM)."""
    row = messages["IDDriver"]
    msgid = int(row.get("msgid"), 16)
    iface = INTERFACES[BUS_TYPES[row.get("busType")]]
    length = int(row.get("msgLength"))
    assert length == len(drive.driver_id)
    payload = drive.driver_id
    pgn = msgid >> 8 & 0x3FFFF
    source = msgid & 0xFF
    packets = (length + 6) // 7
    announce = bytes([BAM_CONTROL, length & 0xFF, length >> 8, packets, 0xFF, pgn & 0xFF, pgn >> 8 & 0xFF, pgn >> 16])
    # The broadcast completes as one record of the message's own identifier.
    record = "%08X" % msgid
    at = drive.driver_id_at_s
    frames = [(at, iface, "%08X" % (TP_CM | source), announce, [], record)]
    for n in range(packets):
        chunk = payload[7 * n:7 * n + 7]
        data = bytes([n + 1]) + chunk + b"\xFF" * (7 - len(chunk))
        t = round(at + 0.05 * (n + 1), 6)
        last = n == packets - 1
        frames.append((t, iface, "%08X" % (TP_DT | source), data, [("IDDriver", payload)] if last else [], record))
    return frames


def nmea(body):
    checksum = 0
    for ch in body.encode("ascii"):
        checksum ^= ch
    return "$%s*%02X\r\n" % (body, checksum)


def coordinate(value, latitude):
    """ddmm.mmmmm / dddmm.mmmmm text, hemisphere, and the degrees it encodes."""
    hemisphere = ("N" if value >= 0 else "S") if latitude else ("E" if value >= 0 else "W")
    value = abs(value)
    degrees = int(value)
    minutes = round((value - degrees) * 60.0, 5)
    if minutes >= 60.0:
        degrees, minutes = degrees + 1, 0.0
    text = ("%02d%08.5f" if latitude else "%03d%08.5f") % (degrees, minutes)
    encoded = degrees + float("%.5f" % minutes) / 60.0
    return text, hemisphere, encoded if hemisphere in "NE" else -encoded


SATELLITES = 9
HDOP = 0.9
PDOP = 1.6
VDOP = 1.3


def track_epochs(drive):
    """One epoch a second, a 3D fix of nine satellites: its time, the NMEA
    lines and what they say."""
    epochs = []
    metres_per_degree_lat = 111_320.0
    start_latitude, start_longitude = drive.start
    for second in range(int(drive.duration_s + drive.track_tail_s) + 1):
        t = float(second)
        d = drive.distance_m(t)
        north = d * math.cos(math.radians(drive.course_deg))
        east = d * math.sin(math.radians(drive.course_deg))
        lat = start_latitude + north / metres_per_degree_lat
        lon = start_longitude + east / (metres_per_degree_lat * math.cos(math.radians(start_latitude)))
        lat_text, ns, lat_value = coordinate(lat, True)
        lon_text, ew, lon_value = coordinate(lon, False)
        y, mo, day, h, mi, s = drive.bus_time(t)
        hhmmss = "%02d%02d%02d.00" % (h, mi, s)
        ddmmyy = "%02d%02d%02d" % (day, mo, y % 100)
        knots = "%.1f" % (drive.speed_kmh(t) / 1.852)
        lines = [
            nmea("GPGGA,%s,%s,%s,%s,%s,1,%02d,%.1f,%.1f,M,46.9,M,," % (hhmmss, lat_text, ns, lon_text, ew, SATELLITES,
                                                                       HDOP, drive.altitude_m(t))),
            nmea("GPRMC,%s,A,%s,%s,%s,%s,%s,%.1f,%s,,,A" % (hhmmss, lat_text, ns, lon_text, ew, knots,
                                                            drive.course_deg, ddmmyy)),
            nmea("GPGSA,A,3,04,05,09,12,17,20,24,25,29,,,,%.1f,%.1f,%.1f" % (PDOP, HDOP, VDOP)),
        ]
        epochs.append({"lines": lines, "latitude": lat_value, "longitude": lon_value, "knots": float(knots),
                       "utc": (y, mo, day, h, mi, s)})
    return epochs


def write(drive, out, config=SIGNAL_TABLE, intent=None):
    """Writes <out>/drive.candump.log and <out>/drive.nmea; with `intent`,
    also, for every frame, the value each signal in it was meant to carry:
    "<offset us> <iface> <ID> <signal> <value>", the driver identification
    as one line of hexadecimal bytes at the frame that completes its
    broadcast."""
    signals, messages = load_table(config)
    frames = can_frames(drive, signals, messages)
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "drive.candump.log"), "w", newline="\n") as log:
        for t, iface, ident, data, _, _ in frames:
            log.write("%s %s %s#%s\n" % (stamp(drive, t), iface, ident, data.hex().upper()))
    with open(os.path.join(out, "drive.nmea"), "w", newline="") as track:
        for epoch in track_epochs(drive):
            track.write("".join(epoch["lines"]))
    if intent:
        with open(intent, "w", newline="\n") as lines:
            for t, iface, _, _, values, ident in frames:
                offset = int(round(t * 1_000_000))
                for name, value in values:
                    text = value.hex() if isinstance(value, bytes) else repr(float(value))
                    lines.write("%d %s %s %s %s\n" % (offset, iface, ident, name, text))
