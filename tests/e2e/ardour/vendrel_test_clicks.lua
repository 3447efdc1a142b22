ardour {
	["type"]    = "dsp",
	name        = "Vendrel Test Clicks",
	category    = "Utility",
	license     = "GPL-3.0-or-later",
	author      = "Brennick",
	description = [[A click of 0.5 every half second on every channel, in place of the input; the signal of Vendrel's session tests.]]
}

function dsp_ioconfig ()
	return { { audio_in = -1, audio_out = -1 } }
end

local period = 24000
local position = 0

function dsp_init (rate)
	period = math.floor (rate / 2)
end

function dsp_run (ins, outs, n_samples)
	for c = 1, #outs do
		local out = outs[c]:array ()
		for i = 1, n_samples do
			out[i] = ((position + i - 1) % period == 0) and 0.5 or 0.0
		end
	end
	position = position + n_samples
end
