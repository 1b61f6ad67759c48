-- Drives Ardour headless (ardour7-lua) as a musician would: a session with a
-- stereo track, a mono track and a mono track with strict I/O, Nimbrel on
-- each. Everything it needs comes from the environment, everything it finds
-- goes to a results file of key=value lines for the test to read:
--   NIMBREL_WORK      folder holding the signal files and taking the session
--   NIMBREL_STEP      "prime" (a first, empty session), "create" (record,
--                     bounce, bypass and bounce, export, save), "reload" (load
--                     the saved session, read the recalled values) or
--                     "deactivated" (load, deactivate the plug-ins, export) or
--                     "presets" (the presets Ardour lists for Nimbrel, each
--                     then loaded into Nimbrel on a track, the values read
--                     back after each, the session saved after the last) or
--                     "automation" (a stereo track whose Nimbrel follows
--                     the points of NIMBREL_AUTOMATION, bounced) or
--                     "lv2" (the LV2 Nimbrel's presets as Ardour lists them,
--                     then the plug-in, found by its URI, on a stereo track
--                     with the factory preset NIMBREL_LV2_PRESET, bounced,
--                     the session saved) or "lv2reload" (that session loaded
--                     again and bounced)
--   NIMBREL_PARAMS    normalised values of the four parameters, comma-separated
--   NIMBREL_LENGTH    samples to bounce and export, from the session's start
--   NIMBREL_AUTOMATION  automation points "PARAMETER:SAMPLE:VALUE,...", the
--                     parameter by its index, the value normalised

io.stdout:setvbuf ("no")

local work = assert (os.getenv ("NIMBREL_WORK"))
local step = assert (os.getenv ("NIMBREL_STEP"))
local length = tonumber (os.getenv ("NIMBREL_LENGTH") or "0")
local sessionDir = work .. "/session"
local sessionName = "nimbrel"
local exportPreset = "9b1b7a3e-5a2c-4d7e-8f3b-1c2d3e4f5a6b" -- written by the test into its HOME

local trackKinds = {
    { name = "stereo", channels = 2, strict = false, signals = { "left", "right" } },
    { name = "mono",   channels = 1, strict = false, signals = { "left" } },
    { name = "strict", channels = 1, strict = true,  signals = { "left" } },
}

local results = assert (io.open (work .. "/results-" .. step .. ".txt", "w"))
local function report (key, value)
    results:write (key .. "=" .. tostring (value) .. "\n")
    results:flush()
end

local function readFile (path)
    local f = assert (io.open (path, "rb"))
    local bytes = f:read ("a")
    f:close()
    return bytes
end

-- Writes raw float samples over the data chunk of a recorded take, which
-- Ardour wrote as a float WAV file.
local function overwriteTake (wavPath, samples)
    local header = readFile (wavPath)
    local pos = 13
    while pos + 8 <= #header do
        local id, size = string.unpack ("<c4I4", header, pos)
        if id == "data" then
            assert (#samples <= size, "the take is shorter than the test signal")
            local f = assert (io.open (wavPath, "r+b"))
            f:seek ("set", pos + 7)
            f:write (samples)
            f:close()
            return
        end
        pos = pos + 8 + size + (size % 2)
    end
    error ("no data chunk in " .. wavPath)
end

local function tracksByName()
    local found = {}
    for route in Session:get_tracks():iter() do
        found[route:name()] = route:to_track()
    end
    return found
end

local function nimbrelOn (track)
    local proc = track:nth_plugin (0)
    assert (not proc:isnil(), "no plug-in on " .. track:name())
    return proc
end

local function setParameters (proc)
    local i = 0
    for value in string.gmatch (assert (os.getenv ("NIMBREL_PARAMS")), "[^,]+") do
        assert (ARDOUR.LuaAPI.set_processor_param (proc, i, tonumber (value)))
        i = i + 1
    end
end

local function reportParameters (prefix, proc)
    for i = 0, 3 do
        report (prefix .. "." .. i, ARDOUR.LuaAPI.get_processor_param (proc, i, true))
    end
end

local function bounce (kind, track, label)
    local region = track:bounce_range (0, length, ARDOUR.InterThreadInfo(), track:main_outs(), false, kind.name .. "-" .. label)
    assert (not region:isnil(), "bounce failed on " .. kind.name)
    local audio = region:to_audioregion()
    report (label .. "." .. kind.name .. ".channels", audio:n_channels())
    for c = 0, audio:n_channels() - 1 do
        report (label .. "." .. kind.name .. "." .. c, region:source (c):to_filesource():path())
    end
end

-- Exports the master bus with every other track muted.
local function export (kind, tracks, label)
    for name, track in pairs (tracks) do
        track:mute_control():set_value (name == kind.name and 0 or 1, PBD.GroupControlDisposition.NoGroup)
    end
    local folder = work .. "/" .. label .. "-" .. kind.name
    os.execute ("mkdir -p '" .. folder .. "'")
    local e = Session:simple_export()
    assert (e:set_preset (exportPreset), "export preset not found")
    e:set_name (kind.name)
    e:set_folder (folder)
    e:set_range (0, length)
    assert (e:check_outputs(), "export has no outputs")
    report (label .. "." .. kind.name .. ".ok", e:run_export())
    report (label .. "." .. kind.name .. ".folder", folder)
end

local function startEngine()
    assert (AudioEngine:set_backend ("None (Dummy)", "", ""))
    AudioEngine:set_buffer_size (1024)
end

local function recordTakes (tracks, kinds)
    kinds = kinds or trackKinds
    for _, kind in ipairs (kinds) do
        tracks[kind.name]:rec_enable_control():set_value (1, PBD.GroupControlDisposition.NoGroup)
    end
    Session:maybe_enable_record (false)
    Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
    while Session:transport_sample() < length + 48000 do ARDOUR.LuaAPI.usleep (10000) end
    Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
    while Session:transport_rolling() do ARDOUR.LuaAPI.usleep (10000) end
    -- The takes reach the playlists once the butler has finished writing them.
    for _ = 1, 1000 do
        local pending = 0
        for _, kind in ipairs (kinds) do
            if tracks[kind.name]:playlist():region_list():size() == 0 then pending = pending + 1 end
        end
        if pending == 0 then break end
        ARDOUR.LuaAPI.usleep (10000)
    end
    Session:disable_record (false, false)
    for _, kind in ipairs (kinds) do
        tracks[kind.name]:rec_enable_control():set_value (0, PBD.GroupControlDisposition.NoGroup)
    end
end

local function putSignalOn (kind, track)
    local region = nil
    for r in track:playlist():region_list():iter() do
        assert (region == nil, "expected one take on " .. kind.name)
        region = r
    end
    assert (region ~= nil, "no take on " .. kind.name)
    region:to_audioregion():set_fade_in_active (false)
    region:to_audioregion():set_fade_out_active (false)
    report ("take." .. kind.name .. ".position", region:position():samples())
    for c = 0, kind.channels - 1 do
        overwriteTake (region:source (c):to_filesource():path(), readFile (work .. "/signal-" .. kind.signals[c + 1] .. ".f32"))
    end
end

startEngine()

local steps = {}

-- A first session in a new HOME makes Ardour's configuration, after which
-- its plug-in scanner's cache is read.
function steps.prime()
    assert (create_session (work .. "/prime", "prime", 48000), "session not created")
end

function steps.create()
    assert (create_session (sessionDir, sessionName, 48000), "session not created")
    for _, kind in ipairs (trackKinds) do
        local list = Session:new_audio_track (kind.channels, kind.channels, nil, 1, kind.name,
                                              ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
        list:front():set_strict_io (kind.strict)
    end
    local tracks = tracksByName()
    recordTakes (tracks)
    for _, kind in ipairs (trackKinds) do
        local track = tracks[kind.name]
        putSignalOn (kind, track)
        local proc = ARDOUR.LuaAPI.new_plugin (Session, "Nimbrel", ARDOUR.PluginType.VST3, "")
        assert (not proc:isnil(), "Nimbrel not found")
        assert (track:add_processor_by_index (proc, 0, nil, true) == 0, "Nimbrel not inserted on " .. kind.name)
        setParameters (proc)
        reportParameters ("set." .. kind.name, proc)
        report ("io." .. kind.name, proc:to_insert():input_streams():n_audio() .. ">" .. proc:to_insert():output_streams():n_audio() .. ">" .. track:n_outputs():n_audio())
        -- An export should hear the track's output itself, not a pan law's share of it.
        track:panner_shell():set_bypassed (true)
    end
    Session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep (200000)
    for _, kind in ipairs (trackKinds) do
        bounce (kind, tracks[kind.name], "bounce")
        export (kind, tracks, "export")
    end
    for _, kind in ipairs (trackKinds) do
        nimbrelOn (tracks[kind.name]):to_insert():enable (false)
        bounce (kind, tracks[kind.name], "bypassed")
        nimbrelOn (tracks[kind.name]):to_insert():enable (true)
    end
    for _, track in pairs (tracks) do
        track:mute_control():set_value (0, PBD.GroupControlDisposition.NoGroup)
    end
    Session:save_state ("", false, false, false, false, false)
end

function steps.reload()
    assert (load_session (sessionDir, sessionName), "session not loaded")
    local tracks = tracksByName()
    for _, kind in ipairs (trackKinds) do
        reportParameters ("recalled." .. kind.name, nimbrelOn (tracks[kind.name]))
    end
end

function steps.deactivated()
    assert (load_session (sessionDir, sessionName), "session not loaded")
    local tracks = tracksByName()
    for _, kind in ipairs (trackKinds) do
        nimbrelOn (tracks[kind.name]):deactivate()
    end
    export (trackKinds[3], tracks, "deactivated")
end

-- What Ardour lists, from the VST3 preset folders: label and URI of each;
-- then each loaded in turn into one Nimbrel, as a musician picks them from
-- the plug-in's preset menu, with the values Ardour then holds.
function steps.presets()
    assert (create_session (work .. "/presets", "presets", 48000), "session not created")
    local info = ARDOUR.LuaAPI.new_plugin_info ("Nimbrel", ARDOUR.PluginType.VST3)
    assert (not info:isnil(), "Nimbrel not found")
    local count = 0
    for preset in info:get_presets (false):iter() do
        report ("preset." .. count .. ".label", preset.label)
        report ("preset." .. count .. ".uri", preset.uri)
        count = count + 1
    end
    report ("presets", count)

    local track = Session:new_audio_track (2, 2, nil, 1, "presets", ARDOUR.PresentationInfo.max_order,
                                           ARDOUR.TrackMode.Normal, true):front()
    local proc = ARDOUR.LuaAPI.new_plugin (Session, "Nimbrel", ARDOUR.PluginType.VST3, "")
    assert (not proc:isnil(), "Nimbrel not found")
    assert (track:add_processor_by_index (proc, 0, nil, true) == 0, "Nimbrel not inserted")
    local plugin = proc:to_insert():plugin (0)
    for preset in info:get_presets (false):iter() do
        report ("loaded." .. preset.label, plugin:load_preset (preset))
        reportParameters ("loaded." .. preset.label, proc)
        report ("loaded.last", preset.label)
    end
    Session:save_state ("", false, false, false, false, false)
    info, track, proc, plugin = nil, nil, nil, nil
end

-- A stereo track whose Nimbrel plays automation: every point of
-- NIMBREL_AUTOMATION on its parameter's lane, the lanes set to play, and the
-- track bounced as a musician bounces it.
function steps.automation()
    assert (create_session (work .. "/automation", "automation", 48000), "session not created")
    local kind = { name = "automated", channels = 2, strict = false, signals = { "left", "right" } }
    Session:new_audio_track (2, 2, nil, 1, kind.name, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
    local tracks = tracksByName()
    recordTakes (tracks, { kind })
    local track = tracks[kind.name]
    putSignalOn (kind, track)
    local proc = ARDOUR.LuaAPI.new_plugin (Session, "Nimbrel", ARDOUR.PluginType.VST3, "")
    assert (not proc:isnil(), "Nimbrel not found")
    assert (track:add_processor_by_index (proc, 0, nil, true) == 0, "Nimbrel not inserted")
    setParameters (proc)
    track:panner_shell():set_bypassed (true)

    local automated = {}
    for parameter, sample, value in string.gmatch (assert (os.getenv ("NIMBREL_AUTOMATION")), "(%d+):(%d+):([^,]+)") do
        local index = tonumber (parameter)
        local al, _, pd = ARDOUR.LuaAPI.plugin_automation (proc, index)
        assert (not al:isnil(), "no automation for parameter " .. index)
        if not automated[index] then
            al:clear_list()
            automated[index] = true
            report ("range." .. index, pd.lower .. ":" .. pd.upper)
        end
        al:add (Temporal.timepos_t (tonumber (sample)), tonumber (value), false, false)
    end
    for index, _ in pairs (automated) do
        local ac = proc:to_automatable():automation_control (Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, index), false)
        assert (not ac:isnil(), "no automation control for parameter " .. index)
        ac:set_automation_state (ARDOUR.AutoState.Play)
    end

    Session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep (200000)
    bounce (kind, track, "bounce")
    Session:save_state ("", false, false, false, false, false)
end

-- The LV2 bundle, as Ardour finds it in ~/.lv2, with one of its factory
-- presets, the way a musician picks a preset as the plug-in is added.
function steps.lv2()
    assert (create_session (work .. "/lv2", "lv2", 48000), "session not created")
    local kind = trackKinds[1]
    Session:new_audio_track (kind.channels, kind.channels, nil, 1, kind.name,
                             ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
    local tracks = tracksByName()
    recordTakes (tracks, { kind })
    local track = tracks[kind.name]
    putSignalOn (kind, track)

    local info = ARDOUR.LuaAPI.new_plugin_info ("urn:tovu:nimbrel", ARDOUR.PluginType.LV2)
    assert (not info:isnil(), "the LV2 Nimbrel not found")
    local count = 0
    for p in info:get_presets (false):iter() do
        report ("lv2.listed." .. count, p.label)
        count = count + 1
    end
    report ("lv2.listed", count)
    local preset = assert (os.getenv ("NIMBREL_LV2_PRESET"))
    local proc = ARDOUR.LuaAPI.new_plugin (Session, "urn:tovu:nimbrel", ARDOUR.PluginType.LV2, preset)
    assert (not proc:isnil(), "the LV2 Nimbrel not found")
    report ("lv2.preset", proc:to_insert():plugin (0):last_preset().label)
    assert (track:add_processor_by_index (proc, 0, nil, true) == 0, "the LV2 Nimbrel not inserted")
    track:panner_shell():set_bypassed (true)
    Session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep (200000)
    bounce (kind, track, "lv2")
    Session:save_state ("", false, false, false, false, false)
    info, tracks, track, proc = nil, nil, nil, nil
end

-- The session the lv2 step saved, loaded again: the plug-in's state comes
-- back from Ardour's session, and the track is bounced once more.
function steps.lv2reload()
    assert (load_session (work .. "/lv2", "lv2"), "session not loaded")
    local kind = trackKinds[1]
    local track = tracksByName()[kind.name]
    bounce (kind, track, "lv2reload")
    track = nil
end

assert (steps[step], "unknown step " .. step)()
-- Nothing of the session may outlive it in Lua: collected now, not when the
-- interpreter ends after the session is gone.
collectgarbage()
close_session()
report ("done", step)
results:close()
