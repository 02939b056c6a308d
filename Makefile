.PHONY: test deps demo clean

# Runs every test: native, AddressSanitizer+UBSan, ThreadSanitizer, wine64; builds and checks win32.
test: deps
	scripts/test-all.sh

deps:
	scripts/install-deps.sh

# Builds the VST3 plug-in and the project's VST3 host (linux preset), then renders the bundled drum
# loop through the plug-in with four presets and prints what each did to the attacks and tails of the
# drum hits; the files go to build/linux/demo/.
demo: deps
	@echo "building the plug-in and the host (linux preset)..."
	@cmake --preset linux >/dev/null
	@cmake --build --preset linux --target quiltra_vst3 vst3host dynamics >build/linux/demo-build.log 2>&1 \
	  || { cat build/linux/demo-build.log; exit 1; }
	@tools/demo/demo.sh build/linux

clean:
	rm -rf build
