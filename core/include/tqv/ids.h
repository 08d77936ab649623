// The numbers every module of TQV_Pelmaris shares: function identifiers
// (FX_*) routed by CMainApplication::CallFunction, facade commands, module
// messages (TM_* window messages 1125 to 5118 carried by the message
// registry) and the result codes of the program's one numbering. Included
// by every module; constants only, so usable from any thread.
//
// One name per number: a later module adds its identifiers here and never
// defines a second name for a number that already has one.
#pragma once

#include <platform/types.h>

// ---- result codes --------------------------------------------------------
inline constexpr DWORD TM_NOT_MINE = 1173;            // not served here: the facade asks its next presenter
inline constexpr DWORD TM_SUCCESS = 1174;
inline constexpr DWORD TM_ERR_NO_DATA = 1175;         // no data yet, or no record
inline constexpr DWORD TM_ERR_NO_SUCH_SIGNAL = 1176;
inline constexpr DWORD TM_ERR_GENERIC_ERROR = 1177;   // failure; also every operation that cannot run
inline constexpr DWORD TM_ERR_MISSING_ARGUMENT = 1194;
// A second not-mine answer: passed on by the data-acquisition and algorithm
// facades, final for every other facade.
inline constexpr DWORD TM_NOT_MINE_2 = 1223;
// XML parsers (each file's loader tells which failure answers which code).
inline constexpr DWORD TM_ERR_XML_INIT = 1225;          // no memory for the loader, or COM initialisation failed
inline constexpr DWORD TM_ERR_XML_LOAD = 1226;          // creating the document or loading the file failed
inline constexpr DWORD TM_ERR_CONFIG_INCOMPLETE = 1227; // a settings filler found its configuration incomplete
inline constexpr DWORD TM_ERR_XML_MISSING_ATTRIBUTE = 1228;
inline constexpr DWORD TM_ERR_XML_NO_ATTRIBUTES = 1229;
inline constexpr DWORD TM_ERR_XML_MISSING_CHILD = 1230;
inline constexpr DWORD TM_ERR_XML_BAD_ROOT = 1231;      // the root has no child, or its first child is not valid
inline constexpr DWORD TM_ERR_BUFFER_TOO_SMALL = 1232;
inline constexpr DWORD TM_ERR_COPY_FAILED = 1233;
inline constexpr DWORD TM_ERR_NO_MODEL = 1245;
inline constexpr DWORD TM_ERR_XML_ZERO_FRAGMENT_SIZE = 1248;
// The failing step of the configuration parse.
inline constexpr DWORD TM_ERR_PARSE_VEHICLECONFIG = 1249;
inline constexpr DWORD TM_ERR_PARSE_INPUTDATACONFIG = 1250;
inline constexpr DWORD TM_ERR_PARSE_DATALOGGINGCONFIG = 1251;
inline constexpr DWORD TM_ERR_PARSE_TXRXCONFIG = 1252;
inline constexpr DWORD TM_ERR_PARSE_CONNECTIONSCONFIG = 1253;
inline constexpr DWORD TM_ERR_PARSE_TQVINFOCONFIG = 1254;  // also HmiConfig.xml
inline constexpr DWORD TM_ERR_PARSE_COM = 1255;
inline constexpr DWORD TM_ERR_PARSE_TAUCONFIG = 1257;
inline constexpr DWORD TM_ERR_PARSE_PQMCONFIG = 1258;
inline constexpr DWORD TM_ERR_PARSE_USERSETTINGS = 1259;  // also ServiceConfig.xml
inline constexpr DWORD TM_ERR_DATALOG_EMPTYCONFIG = 1260;
inline constexpr DWORD TM_ERR_EMPTY_SETTINGS_LIST = 1311;
inline constexpr DWORD TM_ERR_NO_VEHICLE_LIST = 1323;
inline constexpr DWORD TM_ERR_VKR_DISABLED = 1325;
inline constexpr DWORD TM_ERR_TEXT_TOO_LONG = 1326;
inline constexpr DWORD TM_ERR_HISTORY_HEADER_WRITE = 1328;  // a piece of a time-history header wrote nothing
inline constexpr DWORD TM_ERR_ARCHIVE_ENDTIME = 1329;
inline constexpr DWORD TM_ERR_CALIBRATION_WRITE = 1349;
// Mission management.
inline constexpr DWORD TM_ERR_DUMMY_DRIVER = 1224;           // the current driver is a dummy one
inline constexpr DWORD TM_ERR_NO_MISSION_RUNNING = 1240;
inline constexpr DWORD TM_ERR_OUT_OF_MEMORY = 1279;
inline constexpr DWORD TM_ERR_THREAD_CREATION = 1289;
inline constexpr DWORD TM_ERR_DAEMON_NOT_STARTED = 1333;
inline constexpr DWORD TM_ERR_DAEMON_ALREADY_STARTED = 1334;
inline constexpr DWORD TM_ERR_NO_TIME_DAEMON = 1336;
inline constexpr DWORD TM_ERR_MISSION_RECORD_NOT_OPENED = 1337;
inline constexpr DWORD TM_ERR_MISSION_RECORD_NOT_CLOSED = 1338;
inline constexpr DWORD TM_ERR_INVALID_CRITERION = 1339;      // no mission detection criterion
inline constexpr DWORD TM_ERR_NO_MISSION_MODEL = 1346;
// Data logging and transmission.
inline constexpr DWORD TM_ERR_MODEMAPI_LOAD_FAILED = 1340;     // the modem library could not be loaded
inline constexpr DWORD TM_ERR_MODEMAPI_ALREADY_LOADED = 1341;
inline constexpr DWORD TM_ERR_MODEMAPI_NOT_LOADED = 1342;
inline constexpr DWORD TM_ERR_TXRX_NOT_RUNNING = 1347;       // the transmission module is not running
inline constexpr DWORD TM_ERR_NO_HISTORY_MODULE = 1310;
inline constexpr DWORD TM_ERR_TXRX_QUEUE_NOT_DIMENSIONED = 1330;
inline constexpr DWORD TM_ERR_MODEMAPI_CALL_FAILED = 1344;
inline constexpr DWORD TM_ERR_MODEMAPI_NO_CALIBRATION = 1345;
inline constexpr DWORD TM_ERR_REMOTECALIB_NOT_RUNNING = 1348;
// The mission-fragment information: GPS tracking and Verdimark-B.
inline constexpr DWORD TM_ERR_FRAGMENTS_NO_INSTANCE = 1242;  // the logger list names no instance
inline constexpr DWORD TM_ERR_FRAGMENTS_CONFIGURED = 1244;   // the fragment part is configured already
inline constexpr DWORD TM_ERR_TRACKING_SAMPLER_STARTED = 1263;
inline constexpr DWORD TM_ERR_TRACKING_ZERO_PERIOD = 1264;
inline constexpr DWORD TM_ERR_TRACKING_SAMPLER_NOT_STARTED = 1265;
inline constexpr DWORD TM_ERR_TRACKING_SAMPLER_THREAD = 1266;
inline constexpr DWORD TM_ERR_TRACKING_FLUSHER_THREAD = 1267;
inline constexpr DWORD TM_ERR_TRACKING_FLUSHER_STARTED = 1268;
inline constexpr DWORD TM_ERR_NO_TRACKING_REPORT = 1269;  // no tracking report for the mission
inline constexpr DWORD TM_ERR_VERDIMARKB_THREAD = 1304;
inline constexpr DWORD TM_ERR_VERDIMARKB_STARTED = 1305;
inline constexpr DWORD TM_ERR_VERDIMARKB_NOT_STARTED = 1306;
inline constexpr DWORD TM_ERR_VERDIMARKB_NOT_VALID = 1307;
inline constexpr DWORD TM_ERR_VERDIMARKB_NOT_RUNNING = 1308;
// The HMI's popup layers and the head-unit library.
inline constexpr DWORD TM_ERR_HU_ENTRY_MISSING = 1154;      // a head-unit library entry is not bound
inline constexpr DWORD TM_ERR_SYSPOPUP_IN_FRONT = 1321;     // a head-unit system popup stays in front
inline constexpr DWORD TM_ERR_POPUP_CONTROL_MISSING = 1322; // the popup control cannot be created
// The CAN model's last error and getters (texts in the CAN model).
inline constexpr DWORD TM_ERR_CAN_NO_CONFIGURATION = 1178;
inline constexpr DWORD TM_ERR_CAN_CONFIGURATION_FAILED = 1179;
inline constexpr DWORD TM_ERR_CAN_NO_THREADS = 1180;
inline constexpr DWORD TM_ERR_CAN_UTILITY_CREATION = 1181;
inline constexpr DWORD TM_ERR_EVENT_CREATION = 1182;
inline constexpr DWORD TM_ERR_NO_THREAD_PARAMETER = 1183;
inline constexpr DWORD TM_ERR_CAN_LS_THREAD_CREATION = 1184;
inline constexpr DWORD TM_ERR_CAN_HS1_THREAD_CREATION = 1185;
inline constexpr DWORD TM_ERR_CAN_HS2_THREAD_CREATION = 1186;
inline constexpr DWORD TM_ERR_CAN_WRITER_THREAD_CREATION = 1187;
inline constexpr DWORD TM_ERR_CAN_KEYNOTIFIER_THREAD_CREATION = 1188;
inline constexpr DWORD TM_ERR_THREAD_WAIT_FAILED = 1189;      // waiting for a thread's end failed
inline constexpr DWORD TM_ERR_THREAD_WAIT_TIMEOUT = 1190;     // a thread did not end in time
inline constexpr DWORD TM_ERR_CAN_BUFFERS_INIT = 1191;
inline constexpr DWORD TM_ERR_CAN_EMPTY_CONFIGURATION = 1192;  // neither signals nor messages
inline constexpr DWORD TM_ERR_THREAD_WAIT_UNEXPECTED = 1193;  // unexpected answer of that wait
inline constexpr DWORD TM_ERR_CAN_NOT_INITIALIZED = 1196;
inline constexpr DWORD TM_ERR_CAN_K15_ALREADY_REGISTERED = 1197;
inline constexpr DWORD TM_ERR_CAN_K15_NOT_FOUND = 1198;
inline constexpr DWORD TM_ERR_WAIT_MULTIPLE_FAILED = 1199;
inline constexpr DWORD TM_ERR_CAN_DATETIME_ALREADY_REGISTERED = 1200;  // also the cluster acknowledge
inline constexpr DWORD TM_ERR_CAN_DATETIME_NOT_FOUND = 1201;           // also the cluster acknowledge
inline constexpr DWORD TM_ERR_CAN_DATETIME_THREAD_CREATION = 1202;
inline constexpr DWORD TM_ERR_CAN_DRIVERID_NOT_FOUND = 1203;
inline constexpr DWORD TM_ERR_CAN_DRIVERID_ALREADY_REGISTERED = 1204;
inline constexpr DWORD TM_ERR_CAN_DRIVERCARD_ALREADY_REGISTERED = 1234;
inline constexpr DWORD TM_ERR_CAN_DRIVERCARD_NOT_FOUND = 1235;
inline constexpr DWORD TM_ERR_CAN_DRIVERCARD_THREAD_CREATION = 1236;
inline constexpr DWORD TM_ERR_CAN_ODOMETRY_ALREADY_REGISTERED = 1241;
inline constexpr DWORD TM_ERR_CAN_ODOMETRY_FUEL_NOT_FOUND = 1243;  // odometry or fuel level
inline constexpr DWORD TM_ERR_CAN_FUEL_ALREADY_REGISTERED = 1261;
inline constexpr DWORD TM_ERR_CAN_SPEED_NOT_FOUND = 1296;
inline constexpr DWORD TM_ERR_CAN_SPEED_ALREADY_REGISTERED = 1297;
inline constexpr DWORD TM_ERR_CAN_NO_VALID_VALUE = 1302;  // odometry or fuel level not received
inline constexpr DWORD TM_ERR_CAN_POPUP_MANAGER_THREAD_CREATION = 1316;
inline constexpr DWORD TM_ERR_CAN_POPUP_SENDER_THREAD_CREATION = 1317;
inline constexpr DWORD TM_ERR_CAN_POPUP_RECEIVER_THREAD_CREATION = 1318;
// The GPS module's last error and the GPS presenter (1189, 1190, 1193 and
// 1199 are the thread waits above).
inline constexpr DWORD TM_ERR_GPS_LOCATION_OPEN = 1205;       // the Location Framework could not be opened
inline constexpr DWORD TM_ERR_GPS_EVENT_CREATION = 1206;
inline constexpr DWORD TM_ERR_GPS_FETCH_UNAVAILABLE = 1207;   // a report fetch answered 55
inline constexpr DWORD TM_ERR_GPS_FETCH_ARGUMENT = 1208;      // a report fetch answered 87 or 122
inline constexpr DWORD TM_ERR_GPS_THREAD_CREATION = 1209;
inline constexpr DWORD TM_ERR_GPS_RECORD_NOT_STARTED = 1210;  // the monitor found its record not marked started
inline constexpr DWORD TM_ERR_GPS_NOT_STARTED = 1211;         // no module, not initialised, or never started
inline constexpr DWORD TM_ERR_GPS_NOT_REGISTERED = 1212;      // the monitor is not registered for reports
inline constexpr DWORD TM_ERR_GPS_ALREADY_RUNNING = 1214;     // a second module while the monitor is started
inline constexpr DWORD TM_ERR_GPS_THREAD_RESUME = 1215;
inline constexpr DWORD TM_ERR_GPS_NOT_VALID = 1217;           // not valid in the latest report
inline constexpr DWORD TM_ERR_GPS_NO_3D_FIX = 1218;
inline constexpr DWORD TM_ERR_GPS_UNREGISTER = 1219;
inline constexpr DWORD TM_ERR_GPS_REGISTER = 1220;
inline constexpr DWORD TM_ERR_GPS_NO_FIX_QUALITY = 1262;      // tracking record without fix quality
// The algorithm presenters' lists, outputs, score lists and versions.
inline constexpr DWORD TM_ERR_LIST_COUNT_MISMATCH = 1221;  // the request's element count or size is not the list's or is below the value's
inline constexpr DWORD TM_ERR_LIST_NO_BUFFER = 1222;
inline constexpr DWORD TM_ERR_SCORE_NOT_FOUND = 1270;      // a score-list output is missing from its snapshot
inline constexpr DWORD TM_ERR_TQV_NOT_CONFIGURED = 1271;   // no driving-style module, or not configured
inline constexpr DWORD TM_ERR_SCORELIST_TOO_SMALL = 1272;  // capacity below the score count
inline constexpr DWORD TM_ERR_TQV_NO_SCORELIST = 1277;
inline constexpr DWORD TM_ERR_TQV_NO_BINDING = 1283;
// The driving-style sampler and real-time events notifier.
inline constexpr DWORD TM_ERR_RTEVENT_NO_SNAPSHOT = 1288;     // an event output lies in a list without snapshot
inline constexpr DWORD TM_ERR_RTEVENT_NO_TABLE = 1290;        // no event found, or the event table is not active
inline constexpr DWORD TM_ERR_RTEVENT_BAD_TYPE = 1291;        // an event output of 32-bit or double type
inline constexpr DWORD TM_ERR_RTEVENT_NO_SUGGESTION_SNAPSHOT = 1292;  // a gear or direction output without snapshot
// The mission summary, its events handler and the popups it asks for.
inline constexpr DWORD TM_ERR_SUMMARY_NO_SCORELIST = 1278;       // neither score list size is known
inline constexpr DWORD TM_ERR_SUMMARY_NOT_INITIALIZED = 1280;
inline constexpr DWORD TM_ERR_SUMMARY_SCORE_MISMATCH = 1281;     // connection items differ from the score sizes
inline constexpr DWORD TM_ERR_SUMMARY_SCORE_MISSING = 1282;      // a connection item has no score
inline constexpr DWORD TM_ERR_SUMMARY_NO_RECORD = 1285;          // no summary record for the mission
inline constexpr DWORD TM_ERR_SUMMARY_NO_MISSIONID = 1286;
inline constexpr DWORD TM_ERR_EVENTSHANDLER_NOT_INITIALIZED = 1295;
inline constexpr DWORD TM_ERR_SUMMARY_NO_MISSION = 1298;         // no valid mission to freeze for
inline constexpr DWORD TM_ERR_SUMMARY_UNKNOWN_TOKEN = 1299;
inline constexpr DWORD TM_ERR_POPUP_K15_OFF = 1309;              // the HMI is not in the foreground
inline constexpr DWORD TM_ERR_POPUP_DISPLAY_OFF = 1332;
inline constexpr DWORD TM_ERR_POPUP_REBOOT_NOT_SHOWN = 1350;     // the reboot notice cannot be shown
inline constexpr DWORD TM_ERR_POPUP_REBOOT_NOTICE_UP = 1351;     // a reboot notice is up: no more popups
inline constexpr DWORD TM_ERR_POPUP_DISCARDED_IC = 1313;         // discarded on the cluster, its only target
inline constexpr DWORD TM_ERR_POPUP_DISCARDED_DISPLAY = 1314;    // discarded on the display, its only target
inline constexpr DWORD TM_ERR_POPUP_NO_TARGET = 1315;            // configured for neither target
inline constexpr DWORD TM_ERR_POPUP_DISCARDED_BOTH = 1319;
// The driver-attention presenter and module.
inline constexpr DWORD TM_ERR_SNAPSHOT_NO_ELEMENT = 1273;   // no snapshot element has the identifier
inline constexpr DWORD TM_ERR_VKR_NOT_CONFIGURED = 1274;    // no driver-attention module, or not configured
inline constexpr DWORD TM_ERR_VKR_SCORELIST_TOO_SMALL = 1275;
inline constexpr DWORD TM_ERR_VKR_NO_SCORELIST = 1276;
inline constexpr DWORD TM_ERR_VERSION_UNKNOWN = 1284;       // the library's number reads all bits set
inline constexpr DWORD TM_ERR_RTEVENT_NO_ITEM = 1293;       // no information item names an output
inline constexpr DWORD TM_ERR_RTEVENT_NOT_BUILT = 1294;     // events found, table not built
inline constexpr DWORD TM_ERR_VKR_STATUS_UNKNOWN = 1320;    // no output carries the attention status

// ---- function identifiers handled by the router itself --------------------
inline constexpr DWORD FX_DACQ_GET_SIGNALVALUE = 0;
inline constexpr DWORD FX_INT_DISPATCHMESSAGE = 1;
inline constexpr DWORD FX_INT_REQUEST_SHUTDOWN = 6;
inline constexpr DWORD FX_INT_CONFIG_PARSED = 8;
inline constexpr DWORD FX_INT_SHOW_MAINWINDOW = 234;

// ---- facade commands (sent only by the shell, never routed) ----------------
inline constexpr DWORD FX_INT_STARTPRESENTER = 3;
inline constexpr DWORD FX_INT_STOPPRESENTER = 4;
inline constexpr DWORD FX_INT_CONFIGUREPRESENTER = 5;

// ---- facade ranges of function identifiers (both bounds included) ----------
inline constexpr DWORD FX_CONFIGURATION_FIRST = 11;
inline constexpr DWORD FX_CONFIGURATION_LAST = 53;
inline constexpr DWORD FX_MISSIONDRIVER_FIRST = 56;
inline constexpr DWORD FX_MISSIONDRIVER_LAST = 88;
inline constexpr DWORD FX_DATAACQUISITION_FIRST = 91;
inline constexpr DWORD FX_DATAACQUISITION_LAST = 123;
inline constexpr DWORD FX_DATALOGGER_FIRST = 126;
inline constexpr DWORD FX_DATALOGGER_LAST = 144;
inline constexpr DWORD FX_PRINTOUT_FIRST = 147;
inline constexpr DWORD FX_PRINTOUT_LAST = 151;
inline constexpr DWORD FX_ALGORITHM_FIRST = 154;
inline constexpr DWORD FX_ALGORITHM_LAST = 194;
inline constexpr DWORD FX_POPUPNOTIFICATION_FIRST = 197;
inline constexpr DWORD FX_POPUPNOTIFICATION_LAST = 202;
inline constexpr DWORD FX_HMI_FIRST = 205;
inline constexpr DWORD FX_HMI_LAST = 260;

// ---- configuration module (11 to 53; 13, 19 and 46 have no function) -------
inline constexpr DWORD FX_GETCONFIG_CANMODULE = 11;
inline constexpr DWORD FX_GETCONFIG_GPSMODULE = 12;
inline constexpr DWORD FX_GETCONFIG_DRIVERMODULE = 14;
inline constexpr DWORD FX_GETCONFIG_MISSIONMODULE = 15;
inline constexpr DWORD FX_GETCONFIG_TIMING = 16;
inline constexpr DWORD FX_GETCONFIG_TQVMODULE = 17;
inline constexpr DWORD FX_GETCONFIG_VKRMODULE = 18;
inline constexpr DWORD FX_GETCONFIG_DATALOGGER = 20;
inline constexpr DWORD FX_GETCONFIG_TIMEHISTORY = 21;
inline constexpr DWORD FX_GETCONFIG_TXRX = 22;
inline constexpr DWORD FX_GETCONFIG_HMIGAUGES = 23;
inline constexpr DWORD FX_GETCONFIG_CONNECTIONITEMS = 24;
inline constexpr DWORD FX_GETCONFIG_INFOITEMS = 25;
inline constexpr DWORD FX_GETCONFIG_VALUEITEMS = 26;
inline constexpr DWORD FX_GETCONFIG_REPORTTIME = 27;
inline constexpr DWORD FX_SETTINGS_GET_POPUPSETTINGS = 28;
inline constexpr DWORD FX_GETCONFIG_USERSETTINGS = 29;
inline constexpr DWORD FX_PARSER_RESTOREDEFAULT_SETTINGS = 30;
inline constexpr DWORD FX_PARSER_WRITEUSERSETTINGS = 31;
inline constexpr DWORD FX_SETTINGS_RESTORE_DEFAULTS = 32;
inline constexpr DWORD FX_SETTINGS_APPLY_DISPLAYFLAGS = 33;
inline constexpr DWORD FX_SETTINGS_GET_SETTINGSBLOCK = 34;
inline constexpr DWORD FX_SETTINGS_GET_DSPOPUPS_ENABLED = 35;
inline constexpr DWORD FX_SETTINGS_SET_DISPLAYFLAGS = 36;
inline constexpr DWORD FX_SETTINGS_SAVE = 37;
inline constexpr DWORD FX_GETCONFIG_TELEMATICSERVICES = 38;
inline constexpr DWORD FX_GETCONFIG_POLLINGSUMMARY = 39;
inline constexpr DWORD FX_GETCONFIG_VKRENABLED = 40;
inline constexpr DWORD FX_GETCONFIG_OFFBOARDARCHIVE = 41;
inline constexpr DWORD FX_GETCONFIG_SERVICEENDPOINT = 42;
inline constexpr DWORD FX_GETCONFIG_MAXSEGMENTARCHIVE = 43;
inline constexpr DWORD FX_GETCONFIG_VRQBASEDTRIGGER = 44;
inline constexpr DWORD FX_GETCONFIG_LOCALCONFIGPRIORITY = 45;
inline constexpr DWORD FX_GETCONFIG_ARCHIVERESPONSE = 47;
inline constexpr DWORD FX_GETCONFIG_BRANCHITEMS = 48;
inline constexpr DWORD FX_REMOTECALIB_RESET = 49;
inline constexpr DWORD FX_REMOTECALIB_GET = 50;
inline constexpr DWORD FX_REMOTECALIB_SET = 51;
inline constexpr DWORD FX_SETTINGS_GET_TXENABLED = 52;
inline constexpr DWORD FX_SETTINGS_GET_DISPLAYFLAGS = 53;

// ---- mission and driver module (56 to 88) ----------------------------------
inline constexpr DWORD FX_DRIVERID_GET_DRIVERID = 56;
inline constexpr DWORD FX_MISSIONID_FORCE_KEYOFF = 57;
inline constexpr DWORD FX_MISSIONID_GET_MISSIONSTATUS = 58;
inline constexpr DWORD FX_MISSIONTIME_GET_MISSIONRECORD = 64;
inline constexpr DWORD FX_MISSIONTIME_GET_TIMEREFERENCE = 65;
inline constexpr DWORD FX_MISSIONTIME_GET_MISSIONTIMING = 66;
inline constexpr DWORD FX_MISSIONTIME_START_FRAGMENTRECORD = 67;
inline constexpr DWORD FX_MISSIONTIME_END_FRAGMENTRECORD = 68;
inline constexpr DWORD FX_MISSIONTIME_GET_FRAGMENTRECORD = 69;
inline constexpr DWORD FX_MISSIONFRAGMENT_GET_FRAGMENTDETAILS = 70;
inline constexpr DWORD FX_MISSIONFRAGMENT_ENDFRAGMENT = 71;
inline constexpr DWORD FX_MISSIONFRAGMENT_STARTFRAGMENT = 72;
inline constexpr DWORD FX_MISSIONFRAGMENT_CLEARFRAGMENT = 73;
inline constexpr DWORD FX_MISSIONFRAGMENT_GET_TRACKINGREPORT = 74;
inline constexpr DWORD FX_MISSIONFRAGMENT_GET_EOLDATA = 75;
inline constexpr DWORD FX_MISSIONFRAGMENT_GET_DEVICEID = 76;
inline constexpr DWORD FX_MISSIONSUMMARY_GET_MISS_SUMM_DETAILS = 77;
inline constexpr DWORD FX_MISSIONSUMMARY_GET_MISS_SUMM_HEADER = 78;
inline constexpr DWORD FX_MISSIONSUMMARY_DELETE_MISS_SUMM = 79;
inline constexpr DWORD FX_MISSIONSUMMARY_GET_MISSIONID = 80;
inline constexpr DWORD FX_MISSIONSUMMARY_FREEZE_EVT_INFO = 81;  // address of a word: event id in, token out
inline constexpr DWORD FX_MISSIONSUMMARY_CLEAR_EVT_INFO = 82;
inline constexpr DWORD FX_MISSIONSUMMARY_CLEAR_ALL_EVT_INFO = 83;
inline constexpr DWORD FX_MISSIONSUMMARY_PUSH_RTEVENT = 84;     // a _tagRealTimeEventInfo
inline constexpr DWORD FX_MISSIONFRAGMENT_RESET_VERDIMARKB = 85;
inline constexpr DWORD FX_MISSIONFRAGMENT_GET_VERDIMARKB_INFO = 86;
inline constexpr DWORD FX_MISSIONFRAGMENT_GET_EOLDATA_CHECKED = 87;
inline constexpr DWORD FX_MISSIONFRAGMENT_GET_TELEMATICSERVICES_FLAG = 88;

// ---- data acquisition (0, 91 to 123) ----------------------------------------
inline constexpr DWORD FX_GPS_GET_POSITIONSNAPSHOT = 91;
inline constexpr DWORD FX_GPS_GET_LATITUDE = 92;
inline constexpr DWORD FX_GPS_GET_LONGITUDE = 93;
inline constexpr DWORD FX_GPS_GET_ELEVATION = 94;
inline constexpr DWORD FX_GPS_GET_SPEED = 95;
inline constexpr DWORD FX_GPS_GET_SATELLITES = 96;
inline constexpr DWORD FX_GPS_GET_HGDOP = 97;
inline constexpr DWORD FX_GPS_GET_VGDOP = 98;
inline constexpr DWORD FX_GPS_GET_UTC = 99;
inline constexpr DWORD FX_GPS_GET_HEADING = 100;
inline constexpr DWORD FX_GPS_GET_FIXQUALITY = 101;
inline constexpr DWORD FX_GPS_GET_UTCTIME = 102;
inline constexpr DWORD FX_GPS_GET_TRACKINGRECORD = 103;
inline constexpr DWORD FX_CAN_GET_DRIVERID = 104;
inline constexpr DWORD FX_CAN_SEND_MESSAGE = 105;
inline constexpr DWORD FX_CAN_GET_DRIVERCARDSTATUS = 106;
inline constexpr DWORD FX_CAN_GET_ODOMETRY = 110;
inline constexpr DWORD FX_CAN_GET_DATETIME = 113;
inline constexpr DWORD FX_CAN_GET_K15STATUS = 114;
inline constexpr DWORD FX_CAN_GET_FUELLEVEL = 116;
inline constexpr DWORD FX_CAN_GET_TACHOGRAPHTIME = 117;  // {2500, SYSTEMTIME}; no module answers it
inline constexpr DWORD FX_CAN_GET_VEHICLESPEED = 119;
inline constexpr DWORD FX_CAN_GET_ODOMETRY_FUEL = 120;
inline constexpr DWORD FX_CAN_SEND_ICPOPUP_REQ = 122;
inline constexpr DWORD FX_CAN_CHECK_MISSARC_COND = 123;

// ---- data logging and transmission (126 to 144) --------------------------------
inline constexpr DWORD FX_TXRX_GET_TRIPSTATUS = 126;
inline constexpr DWORD FX_TXRX_SET_VRQTRIGGER = 127;
inline constexpr DWORD FX_TXRX_INIT_CALIBRATION = 128;
inline constexpr DWORD FX_TXRX_GET_CALIBRATION = 129;
inline constexpr DWORD FX_TXRX_SET_CALIBRATIONSTATE = 130;
inline constexpr DWORD FX_TXRX_QUEUE_FILE = 131;
inline constexpr DWORD FX_RESAMPLER_GET_CONFIG = 132;  // a LoggerInstanceList
inline constexpr DWORD FX_HISTORY_ADD_DETAIL = 133;    // a tag_HistoryDetail
inline constexpr DWORD FX_HISTORY_QUEUE_FILE = 134;
inline constexpr DWORD FX_WRITE_TAU = 135;  // a TauParameterRecord
inline constexpr DWORD FX_HISTORY_GET_NEXT_PROGRAMID = 136;
inline constexpr DWORD FX_TXRX_GET_GPRS_SUMMARY_FLAG = 137;
inline constexpr DWORD FX_TXRX_GET_PENDING_COUNT = 138;
inline constexpr DWORD FX_TXRX_SHUTDOWN = 139;
inline constexpr DWORD FX_TXRX_GET_MISSIONARCHIVE_FLAG = 140;
inline constexpr DWORD FX_TXRX_GET_GPRS_ENABLED = 141;
inline constexpr DWORD FX_TXRX_GET_GPRS_EVENT_FLAG = 142;
inline constexpr DWORD FX_TXRX_GET_MISSIONARCHIVE_STATE = 143;
inline constexpr DWORD FX_TXRX_SEND_MISSIONARCHIVE_REQUEST = 144;

// ---- printout (147 to 151) --------------------------------------------------
inline constexpr DWORD FX_PRINTOUT_NOTHING = 147;
inline constexpr DWORD FX_PRINTOUT_TQV_STEP = 148;  // address of the driving-style module's mission identifier
inline constexpr DWORD FX_PRINTOUT_TQV_STOP = 149;
inline constexpr DWORD FX_PRINTOUT_VKR_STEP = 150;  // address of the driver-attention module's mission identifier
inline constexpr DWORD FX_PRINTOUT_VKR_STOP = 151;

// ---- algorithms (154 to 194; the driver-attention presenter's own functions
// come with it; 160 and 168 have no function) --------------------------------------
// List sizes as the driving-style library reports them (parameter: a 32-bit receiver).
inline constexpr DWORD FX_TQV_GET_LISTSIZE_IN = 154;
inline constexpr DWORD FX_TQV_GET_LISTSIZE_OUT_MISSION = 155;
inline constexpr DWORD FX_TQV_GET_LISTSIZE_OUT_TRIP = 156;
inline constexpr DWORD FX_TQV_GET_LISTSIZE_OUT_GLOBAL = 157;
inline constexpr DWORD FX_TQV_GET_LISTSIZE_OUT_ENDMISSION = 158;
inline constexpr DWORD FX_TQV_GET_LISTSIZE_PARAMETERS = 159;
inline constexpr DWORD FX_TQV_GET_LISTSIZE_ENDMISSION_TAU = 161;
// Copies of the live lists (parameter: an AlgoListRequest).
inline constexpr DWORD FX_TQV_GET_LIST_IN = 162;
inline constexpr DWORD FX_TQV_GET_LIST_OUT_MISSION = 163;
inline constexpr DWORD FX_TQV_GET_LIST_OUT_TRIP = 164;
inline constexpr DWORD FX_TQV_GET_LIST_OUT_GLOBAL = 165;
inline constexpr DWORD FX_TQV_GET_LIST_OUT_ENDMISSION = 166;
inline constexpr DWORD FX_TQV_GET_LIST_PARAMETERS = 167;
inline constexpr DWORD FX_VKR_GET_LISTSIZE_IN = 169;
inline constexpr DWORD FX_VKR_GET_LISTSIZE_OUT = 170;
inline constexpr DWORD FX_VKR_GET_LIST_IN = 171;   // AlgoListRequest
inline constexpr DWORD FX_VKR_GET_LIST_OUT = 172;  // AlgoListRequest
inline constexpr DWORD FX_ALGO_GET_OUTPUT_REF = 173;     // AlgoOutputRequest: address of a live slot
inline constexpr DWORD FX_ALGO_GET_OUTPUT_DOUBLE = 174;  // AlgoOutputRequest: a snapshot's double
inline constexpr DWORD FX_VKR_GET_OUTPUT_UINT = 175;  // AlgoOutputRequest: a snapshot's 32-bit slot
inline constexpr DWORD FX_TQV_RESUME_RTEVENTS = 176;
inline constexpr DWORD FX_VKR_RESUME_RTEVENTS = 177;
inline constexpr DWORD FX_TQV_RESET_TRIP = 178;
inline constexpr DWORD FX_TQV_RESET_MISSION = 179;
inline constexpr DWORD FX_TQV_EXTRA_STEP = 180;
inline constexpr DWORD FX_VKR_GET_STATUS = 181;      // AlgoListRequest whose buffer is a 32-bit status
inline constexpr DWORD FX_TQV_GET_STEPCALLED = 182;  // AlgoListRequest whose buffer is a 32-bit flag
inline constexpr DWORD FX_TQV_GETSCORELISTSIZE = 183;
inline constexpr DWORD FX_TQV_GETSCORELIST = 184;  // AlgoScoreListRequest
inline constexpr DWORD FX_VKR_GETSCORELISTSIZE = 185;
inline constexpr DWORD FX_VKR_GETSCORELIST = 186;  // AlgoScoreListRequest
inline constexpr DWORD FX_TQV_GET_VERSIONNUMBER = 187;
inline constexpr DWORD FX_VKR_GET_VERSIONNUMBER = 188;
inline constexpr DWORD FX_TQV_GET_MISSIONID = 189;
inline constexpr DWORD FX_VKR_GET_MISSIONID = 190;
inline constexpr DWORD FX_TQV_IS_INITIALIZED = 191;
inline constexpr DWORD FX_VKR_IS_INITIALIZED = 192;
inline constexpr DWORD FX_TQV_GET_VERSION = 193;
inline constexpr DWORD FX_VKR_GET_VERSION = 194;
// ---- popup notification (197 to 202) -------------------------------------------
inline constexpr DWORD FX_POPUP_SHOW_EVENT = 197;
inline constexpr DWORD FX_POPUP_SHOW_EVENT_2 = 198;  // the same operation as 197
inline constexpr DWORD FX_POPUP_CLOSE = 199;
inline constexpr DWORD FX_POPUP_CLOSE_2 = 200;
inline constexpr DWORD FX_POPUP_CLOSE_3 = 201;
inline constexpr DWORD FX_POPUP_IC_CONTEXT_RESTORE = 202;

// ---- HMI (205 to 260; 234 is the router's own) ------------------------------
inline constexpr DWORD FX_HMI_REMOTECALIB_REBOOT_NOTIFY = 205;
inline constexpr DWORD FX_HMI_MAINCOMMAND_UPDATE = 207;  // address of a 32-bit value
inline constexpr DWORD FX_HMI_SHOW_VERDIMARKA = 208;
inline constexpr DWORD FX_HMI_SHOW_VERDIMARKB = 209;
inline constexpr DWORD FX_HMI_VERDIMARKB_RESET = 210;
inline constexpr DWORD FX_HMI_SETTINGS_LEFT = 211;
inline constexpr DWORD FX_HMI_SHOW_VKR = 212;
inline constexpr DWORD FX_HMI_SHOW_SETTINGS = 213;
inline constexpr DWORD FX_HMI_SHOW_LEVEL2 = 214;
inline constexpr DWORD FX_HMI_SHOW_LEVEL3_LEFT = 215;
inline constexpr DWORD FX_HMI_SHOW_LEVEL3_RIGHT = 216;
inline constexpr DWORD FX_HMI_SHOW_SETTINGS_STATUS = 218;
inline constexpr DWORD FX_HMI_SHOW_SETTINGS_ARCHIVE = 220;
inline constexpr DWORD FX_HMI_TQV_SUMMARY_MAIN = 221;
inline constexpr DWORD FX_HMI_SHOW_MOREINFO = 222;
inline constexpr DWORD FX_HMI_SHOW_PREVENTIVE = 223;
inline constexpr DWORD FX_HMI_SHOW_GEARSHIFTING = 224;
inline constexpr DWORD FX_HMI_BACK = 226;
inline constexpr DWORD FX_HMI_EXIT_APPLICATION = 227;
inline constexpr DWORD FX_HMI_READY_FOR_SHUTDOWN = 232;
inline constexpr DWORD FX_HMI_GET_TIMEDATE_FORMAT = 233;
inline constexpr DWORD FX_HMI_SHOW_WINDOW = 234;
inline constexpr DWORD FX_HMI_SET_SETTINGS_SWITCHES = 235;
inline constexpr DWORD FX_HMI_SHOWPOPUP = 236;
inline constexpr DWORD FX_HMI_SHOWPOPUP_UPSHIFTGEAR = 237;
inline constexpr DWORD FX_HMI_SHOWPOPUP_DOWNSHIFTGEAR = 238;
inline constexpr DWORD FX_HMI_HIDEPOPUP = 239;
inline constexpr DWORD FX_HMI_GET_SETTINGS_SWITCHES = 240;
inline constexpr DWORD FX_HMI_POPUP_BUTTON_1 = 241;
inline constexpr DWORD FX_HMI_POPUP_BUTTON_2 = 242;
inline constexpr DWORD FX_HMI_POPUP_BUTTON_3 = 243;
inline constexpr DWORD FX_HMI_POPUP_BUTTON_4 = 244;
inline constexpr DWORD FX_HMI_TQV_SUMMARYLIST_INFO_CLICKEVENT = 245;
inline constexpr DWORD FX_HMI_TQV_SUMMARYMAIN_INFO_CLICKEVENT = 246;
inline constexpr DWORD FX_HMI_TQV_POPUP_HIDDEN = 247;
inline constexpr DWORD FX_HMI_MISSARC_DRIVER_CHECK = 248;
inline constexpr DWORD FX_HMI_POPUP_COMMAND_43 = 249;
inline constexpr DWORD FX_HMI_POPUP_COMMAND_44 = 250;
inline constexpr DWORD FX_HMI_GET_POPUP_TEXT = 251;
inline constexpr DWORD FX_HMI_RELEASE_VIDEO = 252;
inline constexpr DWORD FX_HMI_REQUEST_NAVIGATION = 253;
inline constexpr DWORD FX_HMI_NAVIGATION_BUTTON = 254;
inline constexpr DWORD FX_HMI_RESTART_SUMMARY_TIMER = 255;
inline constexpr DWORD FX_HMI_SYSPOPUP_BUTTON = 256;
inline constexpr DWORD FX_HMI_FORCE_KEYOFF = 257;
inline constexpr DWORD FX_HMI_APPLY_PRESHUTDOWN_PROC = 258;
inline constexpr DWORD FX_HMI_REMOTECALIB_SIMULATION = 259;
inline constexpr DWORD FX_HMI_INIT_COMPLETED = 260;

// ---- module messages ----------------------------------------------------------
// Window messages from TM_MODULE_FIRST to TM_MODULE_LAST (both included) are
// module messages: a facade window hands them to the presenter named in the
// first message parameter.
inline constexpr UINT TM_MODULE_FIRST = 1125;
inline constexpr UINT TM_MODULE_LAST = 5118;

// Registry messages of the main window.
inline constexpr UINT TM_INT_SUBSCRIBE = 1125;
inline constexpr UINT TM_INT_UNSUBSCRIBE = 1126;
inline constexpr UINT TM_INT_PUBLISH_POST = 1127;
inline constexpr UINT TM_INT_PUBLISH_SEND = 1128;
// Published in send mode to end the program: the main window then destroys
// itself, which deletes the facades.
inline constexpr UINT TM_INT_APP_DESTROY = 1129;
inline constexpr UINT TM_INT_REGISTERPUBLISHER = 1130;

// Presenter messages into which a facade turns commands 5, 3 and 4.
inline constexpr UINT TM_INT_CONFIGUREMODULE = 1648;
inline constexpr UINT TM_INT_STARTMODULE = 1649;
inline constexpr UINT TM_INT_STOPMODULE = 1657;

inline constexpr UINT TM_INT_STARTMISSION = 1638;
inline constexpr UINT TM_INT_ENDMISSION = 1639;
inline constexpr UINT TM_INT_CAN_DRIVERCARD_INSERTED = 1642;
inline constexpr UINT TM_INT_CAN_DRIVERCARD_NOTINSERTED = 1643;
inline constexpr UINT TM_INT_CAN_DRIVERIDCARD = 1644;
inline constexpr UINT TM_INT_CAN_KEYOFF = 1650;
inline constexpr UINT TM_INT_CAN_KEYON = 1651;
inline constexpr UINT TM_INT_DRIVERID_CHANGED = 1645;
inline constexpr UINT TM_INT_DRIVERCARD_INSERTED = 1646;
inline constexpr UINT TM_INT_DRIVERCARD_REMOVED = 1647;
inline constexpr UINT TM_INT_KEYOFF = 1652;
inline constexpr UINT TM_INT_KEYON = 1653;
inline constexpr UINT TM_INT_HMI_ENDMISSION = 1670;
inline constexpr UINT TM_INT_ALGO_STARTMISSION = 1671;
inline constexpr UINT TM_INT_ALGO_ENDMISSION = 1672;
inline constexpr UINT TM_INT_HU_UNITSYSTEM = 1673;
inline constexpr UINT TM_INT_HU_TEMPERATUREUNIT = 1674;
inline constexpr UINT TM_INT_HU_CONSUMPTIONUNIT = 1675;
inline constexpr UINT TM_INT_HU_TIMEDATEFORMAT = 1676;
inline constexpr UINT TM_INT_FORCE_KEYOFF = 1678;
inline constexpr UINT TM_INT_TIME_STARTMISSION = 1679;
inline constexpr UINT TM_INT_TIME_ENDMISSION = 1680;
inline constexpr UINT TM_INT_VKR_K15ON = 1681;
inline constexpr UINT TM_INT_VKR_K15OFF = 1682;
inline constexpr UINT TM_INT_VKR_DRIVERLOGIN = 1683;
inline constexpr UINT TM_INT_PROPER_SHUTDOWN = 1807;

// Publish modes of CBasePresenter::Publish.
inline constexpr DWORD TM_PUBLISH_POST = 0;
inline constexpr DWORD TM_PUBLISH_SEND = 1;

// True for a window message that is a module message.
constexpr bool IsModuleMessage(UINT message) {
  return message >= TM_MODULE_FIRST && message <= TM_MODULE_LAST;
}
