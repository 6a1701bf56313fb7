"""The project's own page: the one address the MSIs, manifests and bills of materials name.

Usage: import project; project.PROJECT_PAGE   (release/msi.py, release/sbom.py)
"""
PROJECT_PAGE = "https://github.com/kolvar/kolvar"
