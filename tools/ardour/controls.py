#!/usr/bin/env python3
"""controls.py SESSION.ardour: in a saved Ardour session, the values of the plug-in's controls (what
the generic controls show and automation starts from) against the values the plug-in's own state
holds, parameter by parameter, for the VST3 bundle or the VST2 library (LXVST), whichever the session
holds first; and any automation the session recorded for the plug-in. Exits 1 when the values differ,
as they do when Ardour never heard that a preset moved them, or when automation was recorded."""
import sys
import xml.etree.ElementTree as ET

plugin = next((p for p in ET.parse(sys.argv[1]).iter('Processor') if p.get('type') in ('vst3', 'lxvst')), None)
if plugin is None:
    sys.exit('%s: no VST3 or LXVST plug-in' % sys.argv[1])
if plugin.get('type') == 'vst3':
    ports = [float(p.get('value')) for p in plugin.find('vst3').iter('Port')]
else:
    # The VST2 state keeps each parameter as an attribute "param-<index>".
    saved = plugin.find('lxvst').find('parameters').attrib
    ports = [float(saved['param-%d' % i]) for i in range(len(saved))]
controls = {int(c.get('parameter')): float(c.get('value')) for c in plugin.iter('Controllable')}
wrong = ['parameter %d: control %.9g, plug-in %.9g' % (i, controls.get(i, float('nan')), v)
         for i, v in enumerate(ports) if not abs(controls.get(i, float('nan')) - v) <= 1e-7]
recorded = [a.get('automation-id') for a in plugin.iter('AutomationList')
            if a.find('events') is not None and (a.find('events').text or '').strip()]
print('saved controls: ' + ('as the plug-in holds' if not wrong else 'STALE: ' + '; '.join(wrong)) +
      ('; automation recorded: ' + ', '.join(recorded) if recorded else ''))
sys.exit(1 if wrong or recorded else 0)
