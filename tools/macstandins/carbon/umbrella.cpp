// An umbrella framework: it only brings in the frameworks it stands for.
