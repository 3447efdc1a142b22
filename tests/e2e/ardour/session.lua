-- Drives a headless Ardour (ardour7-lua) for Vendrel's session tests.
--
-- VENDREL_MODE=create: a new session with one stereo track playing clicks
-- through Vendrel, two parameters set, the session exported and saved.
-- VENDREL_MODE=reload: the saved session opened again, the parameters
-- printed (VST3), the session exported and saved once more.
--
-- Settings come from the environment: VENDREL_SESSION (folder),
-- VENDREL_FORMAT (VST3 or LV2), VENDREL_PLUGIN (name or URI),
-- VENDREL_EXPORT (folder for the exported WAV file), VENDREL_SECONDS.
-- Lines starting with "PARAM" report a VST3 parameter's normalised value.

io.stdout:setvbuf ("no")

local mode = os.getenv ("VENDREL_MODE")
local folder = os.getenv ("VENDREL_SESSION")
local format = os.getenv ("VENDREL_FORMAT")
local plugin_id = os.getenv ("VENDREL_PLUGIN")
local export_folder = os.getenv ("VENDREL_EXPORT")
local seconds = tonumber (os.getenv ("VENDREL_SECONDS") or "2")
local name = "vendrel"
local rate = 48000

local function fail (message)
	print ("FAIL " .. message)
	os.exit (1)
end

-- The parameters set, with the value each format takes.
local settings = {
	{ id = "DelayTimeMs", name = "DelayTime Milliseconds", vst3 = 0.25, lv2 = 250 },
	{ id = "TapeWarble", name = "TapeWarble", vst3 = 0.0, lv2 = 0 },
}

assert (AudioEngine:set_backend ("None (Dummy)", "", ""), "no dummy backend")

local session
if mode == "create" then
	session = create_session (folder, name, rate)
else
	session = load_session (folder, name)
end
if not session then fail ("no session") end

local function vendrel_insert ()
	for route in session:get_routes ():iter () do
		local i = 0
		while true do
			local processor = route:nth_plugin (i)
			if processor:isnil () then break end
			if processor:display_name () == "Vendrel" then return route, processor end
			i = i + 1
		end
	end
	return nil, nil
end

-- VST3 parameters are the plug-in's control ports, found by name.
local function vst3_index (processor, parameter_name)
	local plugin = processor:to_insert ():plugin (0)
	for i = 0, plugin:parameter_count () - 1 do
		if plugin:parameter_is_control (i) and plugin:parameter_is_input (i) and plugin:parameter_label (i) == parameter_name then
			return i
		end
	end
	fail ("no VST3 parameter " .. parameter_name)
end

-- LV2 parameters are patch:writable properties; Ardour names their controls
-- "property-" and the property's URI.
local function lv2_control (processor, id)
	local automatable = processor:to_automatable ()
	local wanted = "property-" .. plugin_id .. ":" .. id
	for parameter in automatable:all_automatable_params ():iter () do
		local control = automatable:automation_control (parameter, false)
		if not control:isnil () and control:name () == wanted then
			return control
		end
	end
	fail ("no LV2 parameter " .. wanted)
end

local function set (processor, setting)
	if format == "VST3" then
		ARDOUR.LuaAPI.set_processor_param (processor, vst3_index (processor, setting.name), setting.vst3)
	else
		lv2_control (processor, setting.id):set_value (setting.lv2, PBD.GroupControlDisposition.NoGroup)
	end
end

-- Ardour's controls of LV2 properties do not follow the plug-in's own values
-- (they read 0 after a reload): for LV2 the tests read the state Ardour saved.
local function get (processor, setting)
	return ARDOUR.LuaAPI.get_processor_param (processor, vst3_index (processor, setting.name), true)
end

if mode == "create" then
	local tracks = session:new_audio_track (2, 2, nil, 1, "Echo", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	local track = tracks:front ()

	local clicks = ARDOUR.LuaAPI.new_plugin (session, "Vendrel Test Clicks", ARDOUR.PluginType.Lua, "")
	if clicks:isnil () then fail ("no click generator") end
	track:add_processor_by_index (clicks, 0, nil, true)

	local plugin_type = (format == "VST3") and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2
	local vendrel = ARDOUR.LuaAPI.new_plugin (session, plugin_id, plugin_type, "")
	if vendrel:isnil () then fail ("no " .. format .. " plug-in " .. plugin_id) end
	track:add_processor_by_index (vendrel, 1, nil, true)

	for _, setting in ipairs (settings) do set (vendrel, setting) end
end

local _, vendrel = vendrel_insert ()
if not vendrel then fail ("Vendrel is not in the session") end

if format == "VST3" then
	for _, setting in ipairs (settings) do
		print (string.format ("PARAM %s %.9g", setting.id, get (vendrel, setting)))
	end
end

local export = session:simple_export ()
export:set_preset ("75969a1c-3133-4694-864b-a1fa50e43348") -- "WAV @ session-rate"
export:set_folder (export_folder)
export:set_name (name .. "-" .. mode)
export:set_range (0, math.floor (seconds * rate))
if not export:check_outputs () then fail ("nothing to export") end
if not export:run_export () then fail ("the export failed") end

-- Saved after the reload too, so that the plug-in's restored state is on disk.
session:save_state ("", false, false, false, false, false)
close_session ()
print ("DONE")
