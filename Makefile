.PHONY: test deps demo clean

# Runs every test: native, AddressSanitizer+UBSan, ThreadSanitizer, wine64; builds and checks win32.
test: deps
	scripts/test-all.sh

deps:
	scripts/install-deps.sh

# Builds the VST3 plug-in and the project's VST3 host (linux preset), then renders the bundled drum
# loop through the plug-in with four presets and prints the levels; the files go to build/linux/demo/.
demo: deps
	cmake --preset linux >/dev/null
	cmake --build --preset linux --target quiltra_vst3 vst3host
	cmake --build --preset linux --target quiltra_vst2 vst2host
	tools/demo/demo.sh build/linux

clean:
	rm -rf build
