#!/usr/bin/env python3
"""controls.py SESSION.ardour: in a saved Ardour session, the values of the VST3 plug-in's controls
(what the generic controls show and automation starts from) against the values the plug-in's own state
holds, parameter by parameter. Exits 1 when they differ, as they do when Ardour never heard that a
preset moved the values."""
import sys
import xml.etree.ElementTree as ET

plugin = next((p for p in ET.parse(sys.argv[1]).iter('Processor') if p.get('type') == 'vst3'), None)
if plugin is None:
    sys.exit('%s: no VST3 plug-in' % sys.argv[1])
ports = [float(p.get('value')) for p in plugin.find('vst3').iter('Port')]
controls = {int(c.get('parameter')): float(c.get('value')) for c in plugin.iter('Controllable')}
wrong = ['parameter %d: control %.9g, plug-in %.9g' % (i, controls.get(i, float('nan')), v)
         for i, v in enumerate(ports) if not abs(controls.get(i, float('nan')) - v) <= 1e-7]
print('saved controls: ' + ('as the plug-in holds' if not wrong else 'STALE: ' + '; '.join(wrong)))
sys.exit(1 if wrong else 0)
